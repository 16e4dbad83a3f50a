#pragma once

#include <QString>

namespace lq::storage {

// Why a data file cannot be taken over as it is now, or an empty text when it can: missing
// (between a delete and the new file), not a plain file, unreadable, or bytes no INI text in
// code page 936 holds (NUL bytes, broken multi-byte sequences, text without any section).
// A running program keeps what it has loaded rather than follow such a file.
QString unreadableReason(const QString& path);

} // namespace lq::storage
