#pragma once

#include "platform/core/Prompter.h"
#include "storage/files/ProgramFolder.h"

#include <QString>

namespace lq {

// The library password: key "libp" of section "Base" in Config.ini, enciphered. The value is
// the stored form of users/core/PasswordHash.h; a missing or empty value is the empty password,
// and a password stored there as plain text still counts until it is changed.
class LibraryPassword
{
public:
    enum class Outcome
    {
        Changed,
        WrongOldPassword,
        NewPasswordsDiffer,
        NewPasswordEmpty
    };

    static const QString kSection;            // "Base"
    static const QString kKey;                // "libp"
    static const QString kWrongOldPassword;   // "密码不正确，请重新输入。" (error prompt)
    static const QString kNewPasswordsDiffer; // "新密码不一致。" (warning prompt)
    static const QString kNewPasswordEmpty;   // "新密码不能为空。" (warning prompt)

    explicit LibraryPassword(ProgramFolder folder);

    // True when the typed text is the stored password, compared exactly (nothing trimmed).
    bool matches(const QString& typed) const;

    // The checks of the password dialog, in order: the old password, the two new entries
    // agreeing, the new password not empty; each failure shows its prompt and writes nothing.
    // On success the new password is stored as a hash. A failed write raises lq::Error.
    Outcome change(const QString& oldPassword, const QString& newPassword, const QString& newPassword2,
                   Prompter& prompter) const;

private:
    ProgramFolder m_folder;
};

} // namespace lq
