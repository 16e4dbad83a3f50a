/*
 * Remembers, for each path, the stat stamp taken right after the program's own write, guarded by a
 * mutex. A stamp read later can then be compared to tell whether the file still stands as this
 * program last wrote it.
 */
#include "storage/OwnWrites.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#include <sys/stat.h>

namespace lq::storage {
namespace {

QMutex g_mutex;
QHash<QString, FileStamp> g_written;

qint64 toNs(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

} // namespace

FileStamp stampOf(const QString& path)
{
    struct stat st
    {
    };
    FileStamp s;
    // A failed stat returns the default stamp with exists false.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = toNs(st.st_mtim);
    s.ctimeNs = toNs(st.st_ctim);
    return s;
}

void noteOwnWrite(const QString& path)
{
    const FileStamp s = stampOf(path);
    QMutexLocker lock(&g_mutex);
    // A later write to the same path replaces the earlier stamp.
    g_written.insert(path, s);
}

bool isAsLastWritten(const QString& path, const FileStamp& current)
{
    QMutexLocker lock(&g_mutex);
    const auto it = g_written.constFind(path);
    return it != g_written.constEnd() && *it == current;
}

} // namespace lq::storage
