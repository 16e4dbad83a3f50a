#include "storage/ini/ValueCipher.h"

#include "BuildInfo.h"
#include "storage/ini/Codec.h"

#include <algorithm>

#include <nettle/cfb.h>
#include <nettle/des.h>
#include <nettle/sha1.h>

namespace lq {

namespace {

// Base64 value of one character of a stored text.
//
// The program only ever writes the standard alphabet, but files can be edited by hand. A
// character outside the alphabet (anything but A-Z, a-z, 0-9, "+", "/", and "=" in the padding
// places) stands for six zero bits, exactly as "A" would: it keeps its place in its group of 4,
// so one stray character damages at most the three bytes of its own group, the length of the
// value still follows from the length of the text, and nothing is ever refused or thrown.
quint32 sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return quint32(c - 'A');
    if (c >= 'a' && c <= 'z')
        return quint32(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return quint32(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

// Decodes whole groups of 4 from the start; 1 to 3 characters after the last whole group are
// ignored. "=" in the third place makes the group give 1 byte, "=" only in the fourth place 2
// bytes, anything else 3. A padded group does not end the decoding.
QByteArray decodeGroups(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    for (qsizetype i = 0; i + 4 <= text.size(); i += 4) {
        const char* g = text.constData() + i;
        const quint32 bits = sextet(g[0]) << 18 | sextet(g[1]) << 12 | sextet(g[2]) << 6 | sextet(g[3]);
        out.append(char(bits >> 16));
        if (g[2] == '=')
            continue;
        out.append(char(bits >> 8));
        if (g[3] == '=')
            continue;
        out.append(char(bits));
    }
    return out;
}

void desEncryptBlock(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
{
    nettle_des_encrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

} // namespace

QByteArray ValueCipher::defaultKeyText()
{
    return QByteArrayLiteral(LINGQUAN_VALUE_KEY);
}

ValueCipher::ValueCipher(const QByteArray& keyText)
{
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, size_t(keyText.size()), reinterpret_cast<const uint8_t*>(keyText.constData()));
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&sha, sizeof digest, digest);
    m_desKey = QByteArray(reinterpret_cast<const char*>(digest), DES_KEY_SIZE);

    // DES ignores the parity bits; nettle reports a weak key but schedules it all the same.
    des_ctx des;
    des_set_key(&des, reinterpret_cast<const uint8_t*>(m_desKey.constData()));
    const uint8_t zero[DES_BLOCK_SIZE] = {};
    uint8_t iv[DES_BLOCK_SIZE];
    des_encrypt(&des, DES_BLOCK_SIZE, iv, zero);
    m_iv = QByteArray(reinterpret_cast<const char*>(iv), DES_BLOCK_SIZE);
}

QString ValueCipher::encipher(const QByteArray& plain) const
{
    if (plain.isEmpty())
        return {};
    des_ctx des;
    des_set_key(&des, reinterpret_cast<const uint8_t*>(m_desKey.constData()));
    QByteArray iv = m_iv; // every value starts from the same register
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    cfb8_encrypt(&des, desEncryptBlock, DES_BLOCK_SIZE, reinterpret_cast<uint8_t*>(iv.data()),
                 size_t(plain.size()), reinterpret_cast<uint8_t*>(cipher.data()),
                 reinterpret_cast<const uint8_t*>(plain.constData()));
    return QString::fromLatin1(cipher.toBase64());
}

QByteArray ValueCipher::decipher(const QString& stored) const
{
    // Grouped by the text's bytes as stored (code page 936), so a hand-typed Chinese character
    // takes the two places its bytes take in the file.
    const QByteArray cipher = decodeGroups(codec::toLocal8(stored));
    if (cipher.isEmpty())
        return {};
    des_ctx des;
    des_set_key(&des, reinterpret_cast<const uint8_t*>(m_desKey.constData()));
    QByteArray iv = m_iv;
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    cfb8_decrypt(&des, desEncryptBlock, DES_BLOCK_SIZE, reinterpret_cast<uint8_t*>(iv.data()),
                 size_t(cipher.size()), reinterpret_cast<uint8_t*>(plain.data()),
                 reinterpret_cast<const uint8_t*>(cipher.constData()));
    return plain;
}

QString ValueCipher::encipherText(const QString& value) const
{
    return encipher(codec::toLocal8(value));
}

QString ValueCipher::decipherText(const QString& stored) const
{
    return codec::fromLocal8(decipher(stored));
}

ValueCipher::Sequence::Sequence(const ValueCipher& cipher) : m_iv(cipher.m_iv)
{
    des_set_key(&m_des, reinterpret_cast<const uint8_t*>(cipher.m_desKey.constData()));
}

QByteArray ValueCipher::Sequence::decipher(const QString& stored)
{
    const QByteArray cipher = decodeGroups(codec::toLocal8(stored));
    if (cipher.isEmpty())
        return {};
    const qsizetype limit = std::min(cipher.size(), m_lastCipher.size());
    qsizetype same = 0;
    while (same < limit && cipher.at(same) == m_lastCipher.at(same))
        ++same;
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    std::copy_n(m_lastPlain.constData(), same, plain.data());
    if (same < cipher.size()) {
        // The register at byte `same` holds the 8 bytes before it: of the start value, then of
        // the cipher bytes already passed.
        const QByteArray before = m_iv + cipher.left(same);
        QByteArray iv = before.right(DES_BLOCK_SIZE);
        cfb8_decrypt(&m_des, desEncryptBlock, DES_BLOCK_SIZE, reinterpret_cast<uint8_t*>(iv.data()),
                     size_t(cipher.size() - same), reinterpret_cast<uint8_t*>(plain.data() + same),
                     reinterpret_cast<const uint8_t*>(cipher.constData() + same));
    }
    m_lastCipher = cipher;
    m_lastPlain = plain;
    return plain;
}

QString ValueCipher::Sequence::decipherText(const QString& stored)
{
    return codec::fromLocal8(decipher(stored));
}

} // namespace lq
