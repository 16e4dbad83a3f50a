/*
 * Provides access rules, tokens and login limits for the console. Sessions are kept in a locked
 * hash keyed by a random cookie token. Each session carries a second random form token and a hash
 * of the account's stored record, and every create sweeps out idle sessions. Login attempts are
 * counted per name-and-address pair and per account, and an account's recent successful addresses
 * are spared its account-wide refusal and can be kept in an ini file across restarts.
 */
#include "web/server/Security.h"

#include "storage/ini/IniStore.h"
#include "storage/ini/NameValueList.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace lq::web {

bool mayUse(const UserRecord& user, Right right)
{
    // Group "1" skips the rights text entirely.
    if (user.groupNumber == u"1")
        return true;
    const int i = int(right);
    // The right's number indexes the rights text. With "10100", Right::Settings (2) is granted and
    // Right::Users (3) is not, and an index past the end counts as not granted.
    return i < user.rights.size() && user.rights.at(i) == u'1';
}

QString randomToken(int bytes)
{
    QByteArray raw(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(QRandomGenerator::system()->bounded(256));
    // With the default of 32 bytes, the token is 64 hex characters.
    return QString::fromLatin1(raw.toHex());
}

bool sameToken(const QString& a, const QString& b)
{
    // An empty token never matches, not even another empty one.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    char16_t diff = 0;
    // Every character is compared and the differences are ORed together, so the loop never stops
    // early.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

QByteArray accountStamp(const UserRecord& user)
{
    // SHA-256 of the record's stored text: any change to that text gives a different stamp.
    return QCryptographicHash::hash(UserAccounts::recordText(user).toUtf8(), QCryptographicHash::Sha256);
}

Session SessionStore::create(const UserRecord& user, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    // Idle sessions are swept here, under the same lock; touch() only drops an expired session it
    // is asked for.
    dropExpired(nowMs);
    // Two separate random tokens are made: the cookie's value and the token its forms carry.
    Session s{randomToken(), user.name, randomToken(), accountStamp(user), nowMs};
    m_sessions.insert(s.token, s);
    return s;
}

std::optional<Session> SessionStore::touch(const QString& token, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return std::nullopt;
    // Example: with idleMs 1800000 and lastSeenMs 0, a touch at 1800000 keeps the session and a
    // touch at 1800001 ends it.
    if (nowMs - it->lastSeenMs > m_idleMs) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    it->lastSeenMs = nowMs;
    // Returns a copy, so the caller reads it outside the lock.
    return *it;
}

void SessionStore::remove(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_sessions.remove(token);
}

void SessionStore::removeUser(const QString& user, const QString& keep)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it.key() != keep && UserAccounts::sameName(it->user, user))
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

void SessionStore::restamp(const QString& token, const UserRecord& user)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(token);
    // Only a session of the same account takes the new stamp; a token of another account is left
    // as it is.
    if (it != m_sessions.end() && UserAccounts::sameName(it->user, user.name))
        it->stamp = accountStamp(user);
}

void SessionStore::dropExpired(qint64 nowMs)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (nowMs - it->lastSeenMs > m_idleMs)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

void LoginThrottle::fail(Tries& t, int max, qint64 nowMs) const
{
    // Failures are kept oldest first, and those that have aged out of the window are dropped from
    // the front before counting.
    while (!t.failures.isEmpty() && nowMs - t.failures.first() >= m_windowMs)
        t.failures.removeFirst();
    t.failures.append(nowMs);
    // Example: with max 5, a 60000 window and refuseMs 300000, failures at 0, 10000, 20000, 30000
    // and 40000 make the fifth reach max. The pair is then refused until 340000 and its count
    // starts over.
    if (t.failures.size() >= max) {
        t.refusedUntil = nowMs + m_refuseMs;
        t.failures.clear();
    }
}

void LoginThrottle::forgetOld(qint64 nowMs)
{
    // Bounded memory under a flood of made-up names: forget counts that refuse nothing and
    // whose failures have left the window.
    const auto spent = [&](const Tries& t) {
        return t.refusedUntil <= nowMs && (t.failures.isEmpty() || nowMs - t.failures.last() >= m_windowMs);
    };
    // The sweep runs only once a table passes 10000 entries, so normal traffic pays nothing for
    // it.
    if (m_byPair.size() > 10000) {
        for (auto it = m_byPair.begin(); it != m_byPair.end();)
            it = spent(*it) ? m_byPair.erase(it) : std::next(it);
    }
    if (m_byAccount.size() > 10000) {
        for (auto it = m_byAccount.begin(); it != m_byAccount.end();)
            it = spent(it->tries) && it->ownAddresses.isEmpty() ? m_byAccount.erase(it) : std::next(it);
    }
}

bool LoginThrottle::begin(const QString& name, const QString& address, qint64 nowMs)
{
    const QByteArray key = UserAccounts::nameKey(name);
    const QByteArray pair = key + '\0' + address.toUtf8();
    std::lock_guard lock(m_mutex);
    forgetOld(nowMs);
    // Looking the pair up creates its entry, which forgetOld() later clears once it is spent.
    Tries& own = m_byPair[pair];
    // The pair's own refusal is checked first and holds even for an own address.
    if (nowMs < own.refusedUntil)
        return false;
    AccountTries& account = m_byAccount[key];
    // The account-wide refusal spares the addresses that have logged in to this account before.
    if (nowMs < account.tries.refusedUntil && !account.ownAddresses.contains(address))
        return false;
    // Both counts grow before the password is checked.
    fail(own, m_max, nowMs);
    fail(account.tries, m_accountMax, nowMs);
    return true;
}

void LoginThrottle::succeeded(const QString& name, const QString& address)
{
    const QByteArray key = UserAccounts::nameKey(name);
    QStringList own;
    QString file;
    {
        std::lock_guard lock(m_mutex);
        m_byPair.remove(key + '\0' + address.toUtf8());
        AccountTries& account = m_byAccount[key];
        if (!account.tries.failures.isEmpty())
            account.tries.failures.removeLast();
        // Nothing is written when the address is already the newest own address.
        if (!account.ownAddresses.isEmpty() && account.ownAddresses.last() == address)
            return; // as stored already
        account.ownAddresses.removeAll(address);
        account.ownAddresses.append(address);
        // Keeps at most kOwnAddresses, dropping the oldest.
        while (account.ownAddresses.size() > kOwnAddresses)
            account.ownAddresses.removeFirst();
        own = account.ownAddresses;
        file = m_addressFile;
    }
    // Outside the count's lock: a slow disk holds up no other login's count. A write that
    // fails leaves the addresses known until the console restarts, as without the file.
    if (!file.isEmpty())
        ini::writeString(file, addressesSection(), QString::fromLatin1(key.toHex()), own.join(u','));
}

QString LoginThrottle::addressesSection()
{
    return QStringLiteral("OwnAddresses");
}

void LoginThrottle::keepAddressesIn(const QString& file)
{
    // Keys are the accounts' name keys in hex: a name may hold what a key cannot.
    const NameValueList lines = ini::readSectionValues(file, addressesSection());
    std::lock_guard lock(m_mutex);
    m_addressFile = file;
    for (int i = 0; i < lines.count(); ++i) {
        const QByteArray key = QByteArray::fromHex(lines.nameAt(i).toLatin1());
        // A line whose name yields no key is skipped.
        if (key.isEmpty())
            continue;
        QStringList own = lines.valueAt(i).split(u',', Qt::SkipEmptyParts);
        // Stored lists are cut to the newest kOwnAddresses as well.
        while (own.size() > kOwnAddresses)
            own.removeFirst();
        m_byAccount[key].ownAddresses = own;
    }
}

} // namespace lq::web
