#pragma once

#include <QString>
#include <QtGlobal>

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

} // namespace lq::storage
