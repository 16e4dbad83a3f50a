#pragma once

#include "users/core/UserAccounts.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

namespace lq::web {

// The rights of a user record, by their position in the rights text.
enum class Right
{
    Schedule = 0, // "定时时间列表"
    Library = 1,  // "音频库"
    Settings = 2, // "设置"
    Users = 3,    // "权限"
    Alarm = 4     // "紧急铃": start and stop the alarm
};

// Administrators (group "1") may do everything; anybody else what their rights text grants.
bool mayUse(const UserRecord& user, Right right);

// A random token of `bytes` bytes from the system's generator, as lower-case hex.
QString randomToken(int bytes = 32);

// Token comparison whose time does not depend on where the texts first differ.
bool sameToken(const QString& a, const QString& b);

// What a session was opened on: the account's record as it was stored then (name, password,
// group, rights). Any change to it, by this console or by another program, ends the session.
QByteArray accountStamp(const UserRecord& user);

struct Session
{
    QString token;     // the cookie's value
    QString user;      // the user.dat key the session logged in as
    QString formToken; // carried by every form of this session
    QByteArray stamp;  // accountStamp of the record it logged in with
    qint64 lastSeenMs = 0;
};

// The logged-in sessions of the console. A session not used for `idleMs` is gone.
// All members may be called from any thread.
class SessionStore
{
public:
    explicit SessionStore(qint64 idleMs) : m_idleMs(idleMs) {}

    Session create(const UserRecord& user, qint64 nowMs);
    // The session of the token, its idle time restarted; nothing when unknown or expired.
    std::optional<Session> touch(const QString& token, qint64 nowMs);
    void remove(const QString& token);
    // Ends every session of a user (UserAccounts::sameName) but the one of `keep`.
    void removeUser(const QString& user, const QString& keep = QString());
    // The session of `token` goes on with the record as it is stored now: its own account
    // changed by itself.
    void restamp(const QString& token, const UserRecord& user);

private:
    void dropExpired(qint64 nowMs);

    qint64 m_idleMs;
    std::mutex m_mutex;
    QHash<QString, Session> m_sessions;
};

// Counts failed logins per account and address together. An address that failed `maxFailures`
// times for one name within `windowMs` is refused that name for `refuseMs` after the last of
// them: someone guessing elsewhere cannot lock the owner out, and an address guessing many
// names (all clients behind one proxy share an address) locks out nobody else. Guesses
// spread over many addresses are bounded per account: after `accountFailures` within the
// window the account is refused for `refuseMs` to every address that has not logged in to it
// before. Names are compared by UserAccounts::sameName, as the login finds them.
// An attempt counts as a failure from begin() on, before the password is checked, so that
// guesses sent at once cannot pass the limit; succeeded() takes it back.
class LoginThrottle
{
public:
    LoginThrottle(int maxFailures = 5, qint64 windowMs = 60 * 1000, qint64 refuseMs = 5 * 60 * 1000,
                  int accountFailures = 50)
        : m_max(maxFailures), m_windowMs(windowMs), m_refuseMs(refuseMs), m_accountMax(accountFailures)
    {
    }

    // False when refused (nothing counted); else the attempt is counted as failed.
    bool begin(const QString& name, const QString& address, qint64 nowMs);
    // The attempt begun was a good password: it and the earlier failures of the name from the
    // address are forgotten, and the address is the account's own from now on.
    void succeeded(const QString& name, const QString& address);

    // Keeps each account's own addresses in `file` (read now, written when they change), so a
    // restart of the console does not lock the owner out with everyone else during a guessing
    // spree. Counts of failures stay in memory only.
    void keepAddressesIn(const QString& file);
    static QString addressesSection();

private:
    struct Tries
    {
        QList<qint64> failures; // times within the window
        qint64 refusedUntil = 0;
    };
    struct AccountTries
    {
        Tries tries;
        QStringList ownAddresses; // the last few that logged in, newest last
    };
    static constexpr int kOwnAddresses = 8;
    void fail(Tries& t, int max, qint64 nowMs) const;
    void forgetOld(qint64 nowMs);

    int m_max;
    qint64 m_windowMs;
    qint64 m_refuseMs;
    int m_accountMax;
    std::mutex m_mutex;
    QHash<QByteArray, Tries> m_byPair;           // name key, NUL, address
    QHash<QByteArray, AccountTries> m_byAccount; // name key
    QString m_addressFile;
};

} // namespace lq::web
