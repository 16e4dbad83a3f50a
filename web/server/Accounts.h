#pragma once

#include "storage/files/ProgramFolder.h"
#include "users/core/UserAccounts.h"

#include <optional>
#include <shared_mutex>

namespace lq::web {

// Logins against the user records of user.dat.
class Accounts
{
public:
    explicit Accounts(ProgramFolder folder) : m_folder(std::move(folder)), m_users(m_folder) {}

    // The record when the password is the stored one. A record with an empty password never
    // logs in here: the console is reachable from other machines, and an empty password is
    // none. A password stored as plain text that matches is replaced by its hash (a failure to
    // write that is not the login's failure).
    // `writers`, when given, is held exclusively for that write only: the password check itself
    // takes a good part of a second and must not hold up other requests.
    std::optional<UserRecord> login(const QString& name, const QString& password,
                                    std::shared_mutex* writers = nullptr) const;
    // The record as stored now, matched by UserAccounts::sameName; its name is the key's
    // spelling in the file.
    std::optional<UserRecord> find(const QString& name) const;
    bool hasAnyAccount() const { return !m_users.list().isEmpty(); }
    const UserAccounts& users() const { return m_users; }
    // The hash checked in place of a missing one; made once, before the first login needs it.
    static const QString& decoyHash();

private:
    ProgramFolder m_folder;
    UserAccounts m_users;
};

} // namespace lq::web
