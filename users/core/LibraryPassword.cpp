/*
 * Checks and changes the library password, which is kept enciphered under Base/libp in the program
 * folder's Config file in the stored form of password::hash. change() runs its checks in order,
 * reports only the first failure through the Prompter and returns; only when all of them pass is
 * the new hash written.
 */
#include "users/core/LibraryPassword.h"

#include "storage/ini/EncryptedStore.h"
#include "users/core/PasswordHash.h"

namespace lq {

const QString LibraryPassword::kSection = QStringLiteral("Base");
const QString LibraryPassword::kKey = QStringLiteral("libp");
const QString LibraryPassword::kWrongOldPassword = QStringLiteral("密码不正确，请重新输入。");
const QString LibraryPassword::kNewPasswordsDiffer = QStringLiteral("新密码不一致。");
const QString LibraryPassword::kNewPasswordEmpty = QStringLiteral("新密码不能为空。");

LibraryPassword::LibraryPassword(ProgramFolder folder) : m_folder(std::move(folder)) {}

bool LibraryPassword::matches(const QString& typed) const
{
    // A missing entry reads as the empty string, which verify() compares as plain text, so an
    // empty typed password matches until a password is set.
    const QString stored = ini::readEncryptedString(m_folder.config(), kSection, kKey, QString());
    return password::verify(stored, typed);
}

LibraryPassword::Outcome LibraryPassword::change(const QString& oldPassword, const QString& newPassword,
                                                 const QString& newPassword2, Prompter& prompter) const
{
    if (!matches(oldPassword)) {
        prompter.showError(kWrongOldPassword);
        return Outcome::WrongOldPassword;
    }
    // This is checked before emptiness, so two entries that differ get the "differ" warning even
    // when one of them is empty.
    if (newPassword2 != newPassword) {
        prompter.showWarning(kNewPasswordsDiffer);
        return Outcome::NewPasswordsDiffer;
    }
    if (newPassword.isEmpty()) {
        prompter.showWarning(kNewPasswordEmpty);
        return Outcome::NewPasswordEmpty;
    }
    // The old password is checked against the current value just before this write; a stored plain
    // password is replaced by a hash here.
    ini::writeEncryptedString(m_folder.config(), kSection, kKey, password::hash(newPassword));
    return Outcome::Changed;
}

} // namespace lq
