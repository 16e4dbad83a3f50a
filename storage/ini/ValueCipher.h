#pragma once

#include <QByteArray>
#include <QString>

#include <nettle/des.h>

// Enciphered values: DES in 8-bit cipher feedback with a SHA-1-derived key, stored as Base64.
// Produces and reads exactly the stored texts the data files hold: the same key text gives the
// same cipher text byte for byte.
namespace lq {

class ValueCipher
{
public:
    // The key text is a build setting (LINGQUAN_VALUE_KEY); see the README.
    static QByteArray defaultKeyText();

    explicit ValueCipher(const QByteArray& keyText = defaultKeyText());

    // Plain bytes (code page 936) to stored text; empty gives empty.
    QString encipher(const QByteArray& plain) const;
    // Stored text to plain bytes, decoding whole groups of 4 Base64 characters from the start.
    QByteArray decipher(const QString& stored) const;

    // The same on QString values, converting through code page 936.
    QString encipherText(const QString& value) const;
    QString decipherText(const QString& stored) const;

    // Deciphers many stored texts one after another, as a listing of the library does. In 8-bit
    // cipher feedback a byte depends only on the key and the cipher bytes before it, and every
    // value starts from the same register, so the leading bytes a value shares with the one
    // before decipher to the same plain bytes: only the rest goes through DES. Paths of one
    // folder share their folder part. Gives exactly what decipher() gives.
    class Sequence
    {
    public:
        explicit Sequence(const ValueCipher& cipher);
        QByteArray decipher(const QString& stored);
        QString decipherText(const QString& stored);

    private:
        des_ctx m_des;
        QByteArray m_iv;
        QByteArray m_lastCipher;
        QByteArray m_lastPlain;
    };

private:
    QByteArray m_desKey; // 8 bytes
    QByteArray m_iv;     // 8 bytes
};

} // namespace lq
