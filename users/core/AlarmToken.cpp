/*
 * Makes alarm tokens, hashes them with one round of SHA-256 from nettle, and keeps the hash as
 * "sha256:" plus lowercase hex under the Alarm/TokenHash entry of an ini file. A caller makes a
 * token with make(), keeps hashOf(token) with storeHash(), and later checks a presented token with
 * matches(storedHash(file), candidate).
 */
#include "users/core/AlarmToken.h"

#include "storage/ini/IniStore.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <nettle/memops.h>
#include <nettle/sha2.h>

namespace lq::alarmtoken {

namespace {
const QString kSection = QStringLiteral("Alarm");
const QString kKey = QStringLiteral("TokenHash");
const QString kPrefix = QStringLiteral("sha256:");
// 32 bytes become 43 characters of unpadded URL-safe Base64 (256 bits at 6 bits per character,
// rounded up).
constexpr int kTokenBytes = 32;

QByteArray digest(const QByteArray& bytes)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, size_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.constData()));
    QByteArray out(SHA256_DIGEST_SIZE, Qt::Uninitialized);
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

} // namespace

QString make()
{
    QByteArray bytes(kTokenBytes, Qt::Uninitialized);
    // fillRange writes whole quint32 words, so the 32 bytes are filled as 8 words; kTokenBytes has
    // to stay a multiple of 4 or the tail of the buffer stays uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), kTokenBytes / 4);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString hashOf(const QString& token)
{
    return kPrefix + QString::fromLatin1(digest(token.toUtf8()).toHex());
}

QString storedHash(const QString& configFile)
{
    // Trimmed so blanks around the value in the file do not spoil the prefix check in matches().
    return ini::readString(configFile, kSection, kKey, QString()).trimmed();
}

bool storeHash(const QString& configFile, const QString& hash)
{
    return ini::Batch(configFile).write(kSection, kKey, hash).commit();
}

bool matches(const QString& stored, const QString& candidate)
{
    // An empty candidate is refused before any hashing, so an empty token never matches even a
    // hash of the empty string.
    if (!stored.startsWith(kPrefix) || candidate.isEmpty())
        return false;
    const QByteArray want = QByteArray::fromHex(stored.mid(kPrefix.size()).toLatin1());
    // A hex part that does not come to exactly 32 bytes, such as a truncated value, is refused
    // rather than compared.
    if (want.size() != SHA256_DIGEST_SIZE)
        return false;
    // Both sides are digests of the same length: the compare's time depends on neither the
    // candidate's length nor its content.
    const QByteArray got = digest(candidate.toUtf8());
    return memeql_sec(want.constData(), got.constData(), SHA256_DIGEST_SIZE) != 0;
}

} // namespace lq::alarmtoken
