#pragma once

#include <QByteArray>

// Byte-level helpers of the settings store, shared by its reader, writer and tests.
namespace lq::ini {

// The name as it is compared: ASCII letters lowered, multi-byte characters of code page 936
// left whole (their second byte may look like a letter).
QByteArray foldName(const QByteArray& name);

// The longest prefix of at most maxBytes bytes that does not end inside a multi-byte character.
QByteArray cutToBytes(const QByteArray& bytes, qsizetype maxBytes);

} // namespace lq::ini
