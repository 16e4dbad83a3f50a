#pragma once

#include <QString>
#include <QtGlobal>

// What this process last wrote to each data file, so that a change notice caused by our own
// write can be told from a change made by another program.
namespace lq::storage {

// A file's identity and state as stat() sees it: a rename over it gives a new inode, a write
// in place a new size or change time.
struct FileStamp
{
    bool exists = false;
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path);

// Records the file's stamp right after this process wrote it.
void noteOwnWrite(const QString& path);
// True when the file is exactly as this process last left it (nobody wrote it since).
bool isAsLastWritten(const QString& path, const FileStamp& current);

} // namespace lq::storage
