#pragma once

#include "users/core/UserAccounts.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

namespace lq::web {

// The four rights of a user record, by their position in the rights text.
enum class Right
{
    Schedule = 0, // "定时时间列表"
    Library = 1,  // "音频库"
    Settings = 2, // "设置"
    Users = 3     // "权限"
};

// Administrators (group "1") may do everything; anybody else what their rights text grants.
bool mayUse(const UserRecord& user, Right right);

// A random token of `bytes` bytes from the system's generator, as lower-case hex.
QString randomToken(int bytes = 32);

// Token comparison whose time does not depend on where the texts first differ.
bool sameToken(const QString& a, const QString& b);

struct Session
{
    QString token;     // the cookie's value
    QString user;      // the user.dat key the session logged in as
    QString formToken; // carried by every form of this session
    qint64 lastSeenMs = 0;
};

// The logged-in sessions of the console. A session not used for `idleMs` is gone.
// All members may be called from any thread.
class SessionStore
{
public:
    explicit SessionStore(qint64 idleMs) : m_idleMs(idleMs) {}

    Session create(const QString& user, qint64 nowMs);
    // The session of the token, its idle time restarted; nothing when unknown or expired.
    std::optional<Session> touch(const QString& token, qint64 nowMs);
    void remove(const QString& token);
    // Ends every session of a user (deleted, or their record changed).
    void removeUser(const QString& user);

private:
    void dropExpired(qint64 nowMs);

    qint64 m_idleMs;
    std::mutex m_mutex;
    QHash<QString, Session> m_sessions;
};

// Refuses further logins for a name or from an address that failed `maxFailures` times within
// `windowMs`, for `refuseMs` after the last of them. Names are compared without regard to
// letter case, as user.dat compares its keys.
class LoginThrottle
{
public:
    LoginThrottle(int maxFailures = 5, qint64 windowMs = 60 * 1000, qint64 refuseMs = 5 * 60 * 1000)
        : m_max(maxFailures), m_windowMs(windowMs), m_refuseMs(refuseMs)
    {
    }

    bool isRefused(const QString& name, const QString& address, qint64 nowMs);
    void recordFailure(const QString& name, const QString& address, qint64 nowMs);
    // A good password clears the name's failures (never the address's: one good account
    // must not reset the count of an address that is guessing others).
    void recordSuccess(const QString& name);

private:
    struct Tries
    {
        QList<qint64> failures; // times within the window
        qint64 refusedUntil = 0;
    };
    bool refused(Tries& t, qint64 nowMs) const;
    void fail(Tries& t, qint64 nowMs) const;

    int m_max;
    qint64 m_windowMs;
    qint64 m_refuseMs;
    std::mutex m_mutex;
    QHash<QString, Tries> m_byName;
    QHash<QString, Tries> m_byAddress;
};

} // namespace lq::web
