#pragma once

#include "storage/files/FileStamp.h"

#include <QString>

// What this process last wrote to each data file, so that a change notice caused by our own
// write can be told from a change made by another program.
namespace lq::storage {

// Records the file's stamp right after this process wrote it. `before` is its stamp just
// before the write, taken under the writers' lock.
void noteOwnWrite(const QString& path, const FileStamp& before);
// True when the file is exactly as this process last left it (nobody wrote it since).
bool isAsLastWritten(const QString& path, const FileStamp& current);
// True when every change from `known` to `current` was a write of this process. An outside
// write that landed just before one of ours is not hidden by it: the chain of our writes then
// starts from a stamp nobody had seen.
bool onlyOwnWritesSince(const QString& path, const FileStamp& known, const FileStamp& current);

} // namespace lq::storage
