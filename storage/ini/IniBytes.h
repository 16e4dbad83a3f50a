#pragma once

#include <QByteArray>

// Byte-level helpers of the settings store, shared by its reader, writer and tests.
namespace lq::ini {

// Values read by key are cut to their first 2047 bytes (code page 936 bytes).
constexpr int kMaxValueBytes = 2047;

// The name as it is compared: ASCII letters lowered, multi-byte characters of code page 936
// left whole (their second byte may look like a letter).
QByteArray foldName(const QByteArray& name);

// The longest prefix of at most maxBytes bytes that does not end inside a multi-byte character.
QByteArray cutToBytes(const QByteArray& bytes, qsizetype maxBytes);

namespace detail {
// Byte helpers. The files are code page 936: a byte from 0x81 to 0xFE starts a multi-byte
// character whose following byte may look like ASCII ("\\", "[", "]", letters), so every scan
// steps over such characters whole.

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline bool isLeadByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}

// Length of the character starting at i (1, 2 or, for GB18030's four-byte form, 4).
inline qsizetype charLength(const char* p, qsizetype i, qsizetype end)
{
    if (!isLeadByte(p[i]) || i + 1 >= end)
        return 1;
    const auto second = static_cast<unsigned char>(p[i + 1]);
    if (second >= 0x30 && second <= 0x39 && i + 3 < end)
        return 4;
    return 2;
}

} // namespace detail

} // namespace lq::ini
