#pragma once

#include "platform/core/Prompter.h"
#include "storage/files/ProgramFolder.h"

#include <QList>
#include <QString>

#include <optional>

namespace lq {

// One listed user record. The record text stored (enciphered) under the user's key in section
// "UserList" of user.dat is four lines, each ended by CR LF: name, password, group number,
// rights. The password line holds the stored form of users/core/PasswordHash.h: a hash, a
// password stored as plain text in user.dat, or empty.
struct UserRecord
{
    QString name;           // the INI key
    QString storedPassword; // never shown
    QString groupNumber;    // "1" administrator, "2" ordinary user
    QString rights;         // "0"/"1" per right; 50 characters when written here

    // "管理员" exactly for group "1", "普通用户" for anything else.
    QString groupName() const;
};

enum class UserEditMode
{
    None = 0,
    Adding = 1,
    Changing = 2
};

// What the user editor holds when "保存" is pressed.
struct UserDraft
{
    QString nameText;    // as typed; trimmed here
    QString password;    // as typed; empty while changing keeps the stored password
    int groupIndex = -1; // selected index of the group box, -1 for none
    QList<bool> ticks;   // the rights check list, in item order
    QString sourceName;  // key of the row the editor was last filled from (changing keeps its password)
};

// The user list of user.dat and the checks of the user editor.
class UserAccounts
{
public:
    static constexpr int kRightsLength = 50;

    static const QString kSection;      // "UserList"
    static const QString kPasswordMask; // shown in the list's password column for every user
    static const QString kAdminName;    // "管理员"
    static const QString kOrdinaryName; // "普通用户"
    // Prompt texts.
    static const QString kSelectUserToEdit;   // "请选择需要修改的用户。"
    static const QString kNameEmpty;          // "用户名不能为空，请重新填写"
    static const QString kNameNotStorable;    // "=", leading ";" or "[", control characters
    static const QString kGroupEmpty;         // "组别不能为空"
    static const QString kNameExists;         // "该用户名已存在，请重新填写"
    static const QString kSelectUserToDelete; // "请选择要删除的用户。"
    static const QString kConfirmDelete;      // "确定要删除么？"

    explicit UserAccounts(ProgramFolder folder);

    // The records of section "UserList" in file order. Keys whose value is empty or does not
    // decipher to at least four lines are left out.
    QList<UserRecord> list() const;
    // The record whose key is the same name (sameName), if it is listable; its name is the
    // key's spelling in the file.
    std::optional<UserRecord> find(const QString& name) const;
    // True when the key holds a non-empty stored value (sameName).
    bool exists(const QString& name) const;
    // The listed record whose name is alike to `name` (see alikeNames) but not the same name.
    std::optional<UserRecord> findAlike(const QString& name) const;

    // Checks the draft in the editor's order and stores it. A name alike to another user's (a
    // new one, or a change to another name) is refused as an existing name. Returns false when a check stopped
    // it with a warning prompt (nothing written). A failed write raises lq::Error.
    bool save(UserEditMode mode, const UserDraft& draft, Prompter& prompter) const;
    // Deletes the user's key; a failure is not reported.
    void remove(const QString& name) const;
    // True when the password is the user's stored password (a hash or plain text).
    bool verifyPassword(const QString& name, const QString& password) const;

    // Characters with codes 0 to 32 removed from both ends.
    static QString trimName(const QString& text);
    // Whether two names are one account: the store's rule for keys, so that a login, a session,
    // a right and a delete all reach the record the file reads under that name. Trimmed, then
    // compared as code page 936 bytes with only the ASCII letters folded: "Admin" is "admin",
    // but "Дима" is not "дима" and "ſecretary" is not "secretary".
    static bool sameName(const QString& a, const QString& b);
    // The name as sameName compares it; equal keys are the same name.
    static QByteArray nameKey(const QString& name);
    // Whether two names differ only in ways a reader can barely see: the same after Unicode
    // compatibility normalisation (NFKC) and full case folding ("Дима" and "дима", "ſecretary"
    // and "secretary"). A new account must not be alike to another, so no two accounts can be
    // taken for each other; accounts alike to each other already in a file keep working, each
    // under its own name.
    static bool alikeNames(const QString& a, const QString& b);
    // False for a (trimmed) name the INI format cannot hold as a key: one containing "=" or a
    // control character, or starting with ";" or "[".
    static bool isStorableName(const QString& name);
    // "1" per ticked item, "0" per unticked one, padded with "0" to 50 characters.
    static QString rightsText(const QList<bool>& ticks);
    // Item i is ticked when character i of the rights is "1"; only the first 50 count.
    static QList<bool> ticksFromRights(const QString& rights, int count);
    // Index in the group box for a group number: 0 for "1", 1 for "2", -1 for other numbers.
    // Raises lq::Error ("'x' is not a valid integer value") when it is not a decimal integer.
    static int groupIndexOf(const QString& groupNumber);
    // The four fields, each followed by CR LF.
    static QString recordText(const UserRecord& record);
    // Splits a record text at CR LF; nothing when it has fewer than four lines.
    static std::optional<UserRecord> parseRecord(const QString& key, const QString& text);

private:
    QString file() const { return m_folder.userDat(); }

    ProgramFolder m_folder;
};

} // namespace lq
