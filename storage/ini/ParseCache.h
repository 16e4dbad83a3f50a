#pragma once

#include "storage/ini/IniParsed.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The cache of parsed copies of the data files. Not for use outside storage/.
namespace lq::ini::detail {

enum class LoadResult
{
    Loaded,
    Missing,
    Failed
};

// The file's current content, parsed. A missing file is no failure: it reads as empty.
// Anything but a regular file, or a read error, is a failure.
LoadResult load(const QString& path, std::shared_ptr<const Parsed>& out);
// After a successful write: the cache takes the written bytes (writtenAtNs: clock reading
// taken before the write began).
void rememberWritten(const QString& path, const QByteArray& bytes, qint64 writtenAtNs);
void forget(const QString& path);
qint64 nowNs();

} // namespace lq::ini::detail
