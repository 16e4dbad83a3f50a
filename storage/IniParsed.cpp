#include "storage/IniParsed.h"

#include "storage/IniStore.h"

#include <QFile>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace lq::ini {

namespace {


// ---------------------------------------------------------------------------------------------
// Byte helpers. The files are code page 936: a byte from 0x81 to 0xFE starts a multi-byte
// character whose following byte may look like ASCII ("\\", "[", "]", letters), so every scan
// steps over such characters whole.

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLeadByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}

// Length of the character starting at i (1, 2 or, for GB18030's four-byte form, 4).
qsizetype charLength(const char* p, qsizetype i, qsizetype end)
{
    if (!isLeadByte(p[i]) || i + 1 >= end)
        return 1;
    const auto second = static_cast<unsigned char>(p[i + 1]);
    if (second >= 0x30 && second <= 0x39 && i + 3 < end)
        return 4;
    return 2;
}

// The trimmed text, not copied: it points into the parsed bytes, which never change after the
// parse and live as long as the lines that name them (a schedule has a line per second).
QByteArray trimmedName(const char* p, qsizetype begin, qsizetype end)
{
    while (begin < end && isBlank(p[begin]))
        ++begin;
    while (end > begin && isBlank(p[end - 1]))
        --end;
    return QByteArray::fromRawData(p + begin, end - begin);
}

} // namespace

namespace detail {

void classify(const char* p, Line& line)
{
    qsizetype i = line.start;
    while (i < line.end && isBlank(p[i]))
        ++i;
    if (i == line.end) {
        line.kind = Line::Blank;
        return;
    }
    if (p[i] == ';') {
        line.kind = Line::Comment;
        return;
    }
    if (p[i] == '[') {
        // The name ends at the last "]"; a "[" line without one is an ordinary line.
        qsizetype close = -1;
        for (qsizetype j = i + 1; j < line.end; j += charLength(p, j, line.end)) {
            if (p[j] == ']')
                close = j;
        }
        if (close >= 0) {
            line.kind = Line::Header;
            line.name = trimmedName(p, i + 1, close);
            return;
        }
    }
    for (qsizetype j = i; j < line.end; j += charLength(p, j, line.end)) {
        if (p[j] == '=') {
            line.name = trimmedName(p, i, j);
            // "=value" names no key anybody could ask for; it is kept as text only.
            if (!line.name.isEmpty()) {
                line.kind = Line::Key;
                line.valueStart = j + 1;
            }
            return;
        }
    }
    line.kind = Line::Other;
}

namespace {

// Keeps the first value of a name with one hash look-up instead of a look-up and an insert:
// a schedule file has a key line per second of the day.
void insertFirst(QHash<QByteArray, int>& hash, const QByteArray& key, int value)
{
    const qsizetype before = hash.size();
    int& slot = hash[key];
    if (hash.size() != before)
        slot = value;
}

} // namespace

std::shared_ptr<Parsed> parse(QByteArray bytes)
{
    auto out = std::make_shared<Parsed>();
    out->bytes = std::move(bytes);
    const char* p = out->bytes.constData();
    const qsizetype size = out->bytes.size();

    // A UTF-8 byte order mark (left by text editors) is skipped, so the first section of such a
    // file is still found; its bytes stay in the file untouched.
    qsizetype pos = 0;
    if (out->bytes.startsWith("\xEF\xBB\xBF"))
        pos = 3;

    out->lines.reserve(out->bytes.count('\n') + 1);
    Section* current = nullptr;
    while (pos < size) {
        Line line;
        line.start = pos;
        qsizetype i = pos;
        while (i < size && p[i] != '\r' && p[i] != '\n')
            ++i;
        line.end = i;
        if (i < size) {
            if (p[i] == '\r' && i + 1 < size && p[i + 1] == '\n')
                i += 2;
            else
                ++i;
        }
        line.next = i;
        pos = i;
        classify(p, line);

        const int index = int(out->lines.size());
        if (line.kind == Line::Header) {
            if (current)
                current->end = index;
            Section s;
            s.name = line.name;
            s.header = index;
            out->sections.append(std::move(s));
            current = &out->sections.last();
        } else if (line.kind == Line::Key && current) {
            current->keys.append(index);
        }
        out->lines.append(std::move(line));
    }
    if (current)
        current->end = int(out->lines.size());
    // The name indexes are built once each section's size is known: a hash grown one key at a
    // time would be rebuilt over and over for a section of tens of thousands of keys.
    out->firstSection.reserve(out->sections.size());
    for (int i = 0; i < out->sections.size(); ++i) {
        Section& s = out->sections[i];
        // A repeated section is parsed but never found: the first one is used.
        insertFirst(out->firstSection, foldName(s.name), i);
        s.firstKey.reserve(s.keys.size());
        for (int index : std::as_const(s.keys))
            insertFirst(s.firstKey, foldName(out->lines.at(index).name), index);
    }
    return out;
}

QByteArrayView valueView(const Parsed& f, int lineIndex)
{
    const Line& line = f.lines.at(lineIndex);
    const char* p = f.bytes.constData();
    qsizetype begin = line.valueStart;
    qsizetype end = line.end;
    while (begin < end && isBlank(p[begin]))
        ++begin;
    while (end > begin && isBlank(p[end - 1]))
        --end;
    if (end - begin >= 2 && (p[begin] == '"' || p[begin] == '\'') && p[end - 1] == p[begin]) {
        ++begin;
        --end;
    }
    return QByteArrayView(p + begin, end - begin);
}

QByteArray valueOf(const Parsed& f, int lineIndex)
{
    const QByteArrayView v = valueView(f, lineIndex);
    return v.size() <= kMaxValueBytes ? v.toByteArray() : cutToBytes(v.toByteArray(), kMaxValueBytes);
}

// ---------------------------------------------------------------------------------------------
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

} // namespace detail

// ---------------------------------------------------------------------------------------------
// Exposed helpers (storage/IniFile.h).

QByteArray foldName(const QByteArray& name)
{
    // Most names (times of day, numbers) have no capital letter: share them instead of copying.
    if (std::none_of(name.cbegin(), name.cend(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
        return name;
    QByteArray out = name;
    char* p = out.data();
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype len = charLength(p, i, n);
        if (len == 1 && p[i] >= 'A' && p[i] <= 'Z')
            p[i] = char(p[i] - 'A' + 'a');
        i += len;
    }
    return out;
}

QByteArray cutToBytes(const QByteArray& bytes, qsizetype maxBytes)
{
    if (bytes.size() <= maxBytes)
        return bytes;
    // Never end inside a multi-byte character: a half character would read back as garbage.
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype len = charLength(p, i, n);
        if (i + len > maxBytes)
            break;
        i += len;
    }
    return bytes.left(i);
}

// ---------------------------------------------------------------------------------------------
// The store.

} // namespace lq::ini
