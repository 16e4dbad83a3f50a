#include "web/server/Security.h"

#include <QRandomGenerator>

namespace lq::web {

bool mayUse(const UserRecord& user, Right right)
{
    if (user.groupNumber == u"1")
        return true;
    const int i = int(right);
    return i < user.rights.size() && user.rights.at(i) == u'1';
}

QString randomToken(int bytes)
{
    QByteArray raw(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

bool sameToken(const QString& a, const QString& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

Session SessionStore::create(const QString& user, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    dropExpired(nowMs);
    Session s{randomToken(), user, randomToken(), nowMs};
    m_sessions.insert(s.token, s);
    return s;
}

std::optional<Session> SessionStore::touch(const QString& token, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return std::nullopt;
    if (nowMs - it->lastSeenMs > m_idleMs) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    it->lastSeenMs = nowMs;
    return *it;
}

void SessionStore::remove(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_sessions.remove(token);
}

void SessionStore::removeUser(const QString& user)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->user.compare(user, Qt::CaseInsensitive) == 0)
            it = m_sessions.erase(it);
        else
            ++it;
    }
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

bool LoginThrottle::refused(Tries& t, qint64 nowMs) const
{
    return nowMs < t.refusedUntil;
}

void LoginThrottle::fail(Tries& t, qint64 nowMs) const
{
    while (!t.failures.isEmpty() && nowMs - t.failures.first() >= m_windowMs)
        t.failures.removeFirst();
    t.failures.append(nowMs);
    if (t.failures.size() >= m_max) {
        t.refusedUntil = nowMs + m_refuseMs;
        t.failures.clear();
    }
}

bool LoginThrottle::isRefused(const QString& name, const QString& address, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    const auto n = m_byName.find(name.toLower());
    const auto a = m_byAddress.find(address);
    return (n != m_byName.end() && refused(*n, nowMs)) || (a != m_byAddress.end() && refused(*a, nowMs));
}

void LoginThrottle::recordFailure(const QString& name, const QString& address, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    // Bounded memory under a flood of made-up names: forget entries that refuse nothing.
    if (m_byName.size() > 10000) {
        for (auto it = m_byName.begin(); it != m_byName.end();)
            it = (it->refusedUntil <= nowMs) ? m_byName.erase(it) : std::next(it);
    }
    fail(m_byName[name.toLower()], nowMs);
    fail(m_byAddress[address], nowMs);
}

void LoginThrottle::recordSuccess(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_byName.remove(name.toLower());
}

} // namespace lq::web
