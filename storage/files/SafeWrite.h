#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace lq::storage {

// Replaces the file's content with `bytes` so that it lands whole or not at all: written to a
// new file in the same folder, every write checked, synced to disk, closed, then renamed over
// the old file. Any failure (a full disk, an I/O error at the sync, a refused rename) removes
// the new file and leaves the old one as it was. A read-only file is never replaced.
//
// When the folder refuses a new file but the file itself is writable, the file is rewritten in
// place instead: the space it needs is reserved first, so a full disk fails before the first
// byte changes; after a later failure the old bytes are written back.
//
// `mayReplace`, when given, is asked right before the old content is replaced (the rename,
// or in place the first byte written); false abandons the write as a failure, the old file
// intact and the new one removed.
//
// On failure `error` (when given) receives the reason in words.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                 const std::function<bool()>& mayReplace = {});

} // namespace lq::storage
