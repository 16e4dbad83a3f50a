#include "web/server/Accounts.h"

#include "platform/core/Error.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/files/WriteLock.h"
#include "users/core/PasswordHash.h"

#include <mutex>

namespace lq::web {

namespace {

} // namespace

const QString& Accounts::decoyHash()
{
    static const QString h = password::hash(QStringLiteral("decoy"));
    return h;
}

std::optional<UserRecord> Accounts::find(const QString& name) const
{
    if (UserAccounts::trimName(name).isEmpty())
        return std::nullopt;
    return m_users.find(name);
}

std::optional<UserRecord> Accounts::login(const QString& name, const QString& typed, std::shared_mutex* writers) const
{
    const auto record = find(name);
    // Every attempt hashes the typed password once, whatever the name and the stored form:
    // the answer's time must not tell an unknown name, an empty password or a plain stored
    // password from a wrong one.
    const bool hashed = record && password::isHash(record->storedPassword);
    const bool matches = password::verify(hashed ? record->storedPassword : decoyHash(), typed);
    if (!record || record->storedPassword.isEmpty() || typed.isEmpty())
        return std::nullopt;
    if (hashed ? !matches : !password::verify(record->storedPassword, typed))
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
                return upgraded;
            } catch (const Error&) {
                // The login stands; the next one tries again.
            }
        }
    }
    return record;
}

} // namespace lq::web
