/*
 * Hashes passwords with PBKDF2-HMAC-SHA256 from nettle into the text
 * "$pbkdf2-sha256$iterations$salt$hash", with salt and hash in unpadded standard Base64. verify()
 * parses that form strictly and derives the candidate again with the stored salt and count; text
 * that does not parse is compared as plain text, so an old plain password keeps working until
 * upgraded() or a change rewrites it. A process-wide counter adds up every round derived, and
 * roundsDone() reads it.
 */
#include "users/core/PasswordHash.h"

#include <QRandomGenerator>
#include <QStringList>

#include <nettle/pbkdf2.h>

#include <atomic>

namespace lq::password {

namespace {

// Atomic so that derivations on several threads add to it without a race.
std::atomic<qint64> g_rounds{0};

const QString kPrefix = QStringLiteral("pbkdf2-sha256");
constexpr auto kB64 = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    // Counted for every derivation, so the rounds spent in verify() are included as well as those
    // spent hashing.
    g_rounds += iterations;
    const QByteArray key = password.toUtf8();
    QByteArray out(kHashBytes, '\0');
    pbkdf2_hmac_sha256(size_t(key.size()), reinterpret_cast<const uint8_t*>(key.constData()),
                       unsigned(iterations), size_t(salt.size()),
                       reinterpret_cast<const uint8_t*>(salt.constData()), size_t(out.size()),
                       reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// Decodes Base64 only when the text is the canonical unpadded encoding of the bytes.
bool decodeStrict(const QString& text, QByteArray& bytes)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                        u == u'+' || u == u'/';
        if (!ok)
            return false;
    }
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding);
    if (!result)
        return false;
    bytes = *result;
    // Comparing the encoding again refuses text that decodes to the same bytes but is spelled
    // differently: "QR" decodes to the byte 'A' like "QQ", yet encodes back as "QQ", so "QR" is
    // refused. Padding with '=' was already refused by the character check.
    return QString::fromLatin1(bytes.toBase64(kB64)) == text;
}

struct Parsed
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QString& stored, Parsed& out)
{
    if (!stored.startsWith(u'$'))
        return false;
    // Because the text starts with '$', splitting it gives an empty first part, which the check
    // below requires.
    const QStringList parts = stored.split(u'$');
    // "", prefix, iterations, salt, hash
    if (parts.size() != 5 || !parts[0].isEmpty() || parts[1] != kPrefix)
        return false;
    const QString& iter = parts[2];
    // At most 9 digits, so toInt() cannot overflow (999999999 fits in an int); a leading zero is
    // refused so each count has only one spelling.
    if (iter.isEmpty() || iter.size() > 9 || iter.front() == u'0')
        return false;
    for (QChar c : iter) {
        if (c < u'0' || c > u'9')
            return false;
    }
    out.iterations = iter.toInt();
    // kMaxIterations caps the work that a stored value can make verify() spend.
    if (out.iterations < 1 || out.iterations > kMaxIterations)
        return false;
    if (!decodeStrict(parts[3], out.salt) || out.salt.size() < 8)
        return false;
    if (!decodeStrict(parts[4], out.hash) || out.hash.size() != kHashBytes)
        return false;
    return true;
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Every byte pair is folded in with no early exit, so the time taken does not depend on where
    // the values first differ; the early return on size is reached only if lengths differ, and
    // parse() has already fixed the stored hash at kHashBytes.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QString hashWithSalt(const QString& password, const QByteArray& salt, int iterations)
{
    return u'$' + kPrefix + u'$' + QString::number(iterations) + u'$' +
           QString::fromLatin1(salt.toBase64(kB64)) + u'$' +
           QString::fromLatin1(derive(password, salt, iterations).toBase64(kB64));
}

QString hash(const QString& password, int iterations)
{
    // The salt is drawn as whole 32-bit words, so kSaltBytes has to be a multiple of 4.
    quint32 words[kSaltBytes / 4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray salt(reinterpret_cast<const char*>(words), kSaltBytes);
    return hashWithSalt(password, salt, iterations);
}

bool isHash(const QString& stored)
{
    Parsed p;
    return parse(stored, p);
}

qint64 roundsDone()
{
    return g_rounds;
}

bool verify(const QString& stored, const QString& candidate)
{
    Parsed p;
    if (parse(stored, p))
        return constantTimeEquals(derive(candidate, p.salt, p.iterations), p.hash);
    // The plain-text fallback: a stored value that is not a valid hash matches only exactly the
    // same text.
    return stored == candidate;
}

QString storedFormOf(const QString& typed)
{
    // The empty password stays an empty value instead of becoming a hash.
    return typed.isEmpty() ? QString() : hash(typed);
}

QString upgraded(const QString& stored)
{
    // An empty value or one that is already a hash comes back unchanged; any other value is taken
    // as a plain password and hashed with the default count.
    if (stored.isEmpty() || isHash(stored))
        return stored;
    return hash(stored);
}

} // namespace lq::password
