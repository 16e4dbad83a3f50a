#include "storage/ini/ParseCache.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace lq::ini::detail {

// The cache of parsed files. Library loading reads one file once per entry; parsing it every
// time would make loading quadratic. A copy is reused only while the file on disk is provably
// the same: same identity (a rename over it gives a new inode), size, modification and change
// times to the nanosecond. File times come from a coarse clock, so a file changed within the
// same tick could keep its stamp: a copy read less than a safety margin after the file's
// modification time is checked against the bytes on disk again before it is trusted.
struct Stamp
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const Stamp&) const = default;
};

qint64 toNs(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return toNs(t);
}

enum class StatResult
{
    Exists,
    Missing,
    Failed
};

StatResult statFile(const QByteArray& nativePath, Stamp& stamp)
{
    struct stat st
    {
    };
    if (::stat(nativePath.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? StatResult::Missing : StatResult::Failed;
    if (!S_ISREG(st.st_mode))
        return StatResult::Failed;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeNs = toNs(st.st_mtim);
    stamp.ctimeNs = toNs(st.st_ctim);
    return StatResult::Exists;
}

struct CacheEntry
{
    Stamp stamp;
    std::shared_ptr<const Parsed> parsed;
    qint64 verifiedAtNs = 0; // clock reading taken before the bytes were last read
};

bool isRacy(const CacheEntry& e)
{
    // Whole-second file times mean a file system with coarse stamps: wait longer.
    const qint64 margin = (e.stamp.mtimeNs % 1000000000LL) == 0 ? 2100000000LL : 50000000LL;
    return e.verifiedAtNs - e.stamp.mtimeNs < margin || e.verifiedAtNs - e.stamp.ctimeNs < margin;
}

constexpr int kMaxCachedFiles = 16;

QMutex g_cacheMutex;
QHash<QString, CacheEntry> g_cache;

void remember(const QString& path, const CacheEntry& entry)
{
    QMutexLocker lock(&g_cacheMutex);
    if (g_cache.size() >= kMaxCachedFiles && !g_cache.contains(path))
        g_cache.clear();
    g_cache.insert(path, entry);
}

void forget(const QString& path)
{
    QMutexLocker lock(&g_cacheMutex);
    g_cache.remove(path);
}

// The file's current content, parsed. A missing file is no failure: it reads as empty.
LoadResult load(const QString& path, std::shared_ptr<const Parsed>& out)
{
    const QByteArray native = QFile::encodeName(path);
    Stamp before;
    const StatResult st = statFile(native, before);
    if (st != StatResult::Exists) {
        forget(path);
        out = std::make_shared<Parsed>();
        return st == StatResult::Missing ? LoadResult::Missing : LoadResult::Failed;
    }

    CacheEntry cached;
    bool haveCached = false;
    {
        QMutexLocker lock(&g_cacheMutex);
        const auto it = g_cache.constFind(path);
        if (it != g_cache.cend() && it->stamp == before) {
            cached = *it;
            haveCached = true;
        }
    }
    if (haveCached && !isRacy(cached)) {
        out = cached.parsed;
        return LoadResult::Loaded;
    }

    const qint64 readAt = nowNs();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        forget(path);
        out = std::make_shared<Parsed>();
        return file.exists() ? LoadResult::Failed : LoadResult::Missing;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        forget(path);
        out = std::make_shared<Parsed>();
        return LoadResult::Failed;
    }
    file.close();

    if (haveCached && cached.parsed->bytes == bytes)
        out = cached.parsed;
    else
        out = parse(std::move(bytes));

    // Only a read during which the file stood still may be reused later.
    Stamp after;
    if (statFile(native, after) == StatResult::Exists && after == before)
        remember(path, CacheEntry{before, out, readAt});
    else
        forget(path);
    return LoadResult::Loaded;
}

void rememberWritten(const QString& path, const QByteArray& bytes, qint64 writtenAtNs)
{
    Stamp stamp;
    if (statFile(QFile::encodeName(path), stamp) == StatResult::Exists && stamp.size == bytes.size())
        remember(path, CacheEntry{stamp, parse(bytes), writtenAtNs});
    else
        forget(path);
}

} // namespace lq::ini::detail
