#include "web/server/Accounts.h"

#include "platform/core/Error.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/files/WriteLock.h"
#include "users/core/PasswordHash.h"

#include <mutex>

namespace lq::web {

namespace {

// Checked when the name is unknown, so an unknown name takes as long as a wrong password.
const QString& decoyHash()
{
    static const QString h = password::hash(QStringLiteral("decoy"));
    return h;
}

} // namespace

std::optional<UserRecord> Accounts::find(const QString& name) const
{
    const QString wanted = UserAccounts::trimName(name);
    if (wanted.isEmpty())
        return std::nullopt;
    for (const UserRecord& r : m_users.list()) {
        if (r.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return r;
    }
    return std::nullopt;
}

std::optional<UserRecord> Accounts::login(const QString& name, const QString& typed, std::shared_mutex* writers) const
{
    const auto record = find(name);
    if (!record) {
        password::verify(decoyHash(), typed);
        return std::nullopt;
    }
    if (record->storedPassword.isEmpty() || typed.isEmpty() ||
        !password::verify(record->storedPassword, typed))
        return std::nullopt;
    if (!password::isHash(record->storedPassword)) {
        std::unique_lock<std::shared_mutex> exclusive;
        if (writers)
            exclusive = std::unique_lock(*writers);
        const QString file = m_folder.userDat();
        storage::WriteLock lock(file);
        // Only the record that was checked is rewritten: one changed meanwhile stays as it is.
        const auto now = find(record->name);
        if (lock.isHeld() && now && now->storedPassword == record->storedPassword) {
            UserRecord upgraded = *now;
            upgraded.storedPassword = password::hash(typed);
            try {
                ini::writeEncryptedString(file, UserAccounts::kSection, now->name,
                                          UserAccounts::recordText(upgraded));
            } catch (const Error&) {
                // The login stands; the next one tries again.
            }
        }
    }
    return record;
}

} // namespace lq::web
