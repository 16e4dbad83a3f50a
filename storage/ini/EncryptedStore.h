#pragma once

#include "storage/ini/ValueCipher.h"

#include <QString>

// Enciphered values in the data files: read and written through the store, deciphered and
// enciphered with ValueCipher.
namespace lq {

namespace ini {

// Empty or missing stored text gives the default; anything else is deciphered. Never raises.
QString readEncryptedString(const QString& file, const QString& section, const QString& key,
                            const QString& defaultValue);
// Raise lq::Error("Unable to write to <full path>") when the file cannot be written; the file
// then stays byte-identical.
void writeEncryptedString(const QString& file, const QString& section, const QString& key,
                          const QString& value);
void writeEncryptedInteger(const QString& file, const QString& section, const QString& key,
                           qint64 value);

} // namespace ini
} // namespace lq
