#pragma once

#include "storage/files/ProgramFolder.h"

#include <QString>

namespace lq::web {

// The folder uploaded audio files are kept in: "media/" beside the data files.
QString mediaFolder(const ProgramFolder& folder);

// A name an uploaded file may have inside media/: only the last component of whatever the
// browser sent (both "/" and "\" end a component), control characters and : * ? " < > |
// dropped (a library path holding them would not name the same file on every file system),
// no leading dots or blanks (no hidden file, never "." or ".."), at most 200 bytes of UTF-8
// keeping the extension. Empty when nothing usable is left.
QString sanitiseUploadName(const QString& sent);

// A path in `dir` for `name` that is not taken yet: "name.ext", then "name (2).ext", ….
QString freePath(const QString& dir, const QString& name);

// Whether the media device can play the file: GStreamer's discoverer finds at least one audio
// stream in it within `timeoutMs`. `why` says what was found otherwise.
bool isPlayableAudio(const QString& path, QString* why = nullptr, int timeoutMs = 5000);

} // namespace lq::web
