/*
 * Fills a FileStamp from stat(); a path it cannot stat yields the default stamp (exists false,
 * size -1).
 */
#include "storage/files/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace lq::storage {

namespace {

qint64 toNs(const timespec& t)
{
    // Whole nanoseconds, so two writes within one second still differ.
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

} // namespace

FileStamp stampOf(const QString& path)
{
    struct stat st
    {
    };
    FileStamp s;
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

} // namespace lq::storage
