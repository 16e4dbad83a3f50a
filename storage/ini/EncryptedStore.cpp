/*
 * Stores enciphered values through the INI store: reads fetch the raw text and decipher it with a
 * fresh ValueCipher, writes encipher first and turn a failed store write into an exception, and
 * integers go in as decimal text.
 */
#include "storage/ini/EncryptedStore.h"

#include "platform/core/Error.h"
#include "storage/ini/IniStore.h"

#include <QFileInfo>

namespace lq {

namespace ini {

QString readEncryptedString(const QString& file, const QString& section, const QString& key,
                            const QString& defaultValue)
{
    const QString stored = readString(file, section, key, QString());
    // A missing key and an empty stored value both give the default.
    if (stored.isEmpty())
        return defaultValue;
    return ValueCipher().decipherText(stored);
}

void writeEncryptedString(const QString& file, const QString& section, const QString& key,
                          const QString& value)
{
    if (!writeString(file, section, key, ValueCipher().encipherText(value)))
        throw Error(QStringLiteral("Unable to write to %1").arg(QFileInfo(file).absoluteFilePath()));
}

void writeEncryptedInteger(const QString& file, const QString& section, const QString& key, qint64 value)
{
    writeEncryptedString(file, section, key, QString::number(value));
}

} // namespace ini
} // namespace lq
