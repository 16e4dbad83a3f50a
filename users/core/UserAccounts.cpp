/*
 * Keeps the user records of section "UserList" in user.dat: each key's value is enciphered text of
 * four CR LF ended lines, built by recordText and split by parseRecord. list and find read through
 * the INI store; save runs the editor's checks in order, builds a record and writes it enciphered
 * under the trimmed name. Two name rules meet here: sameName (nameKey bytes) decides which key is
 * one account, and alikeNames (NFKC plus case folding) only refuses new or renamed names that look
 * like another user's. Passwords pass through lq::password, so a plain-text stored password
 * becomes a hash whenever save rewrites that record.
 */
#include "users/core/UserAccounts.h"

#include "platform/core/Error.h"
#include "storage/ini/Codec.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniBytes.h"
#include "storage/ini/IniStore.h"
#include "users/core/PasswordHash.h"

namespace lq {

const QString UserAccounts::kSection = QStringLiteral("UserList");
const QString UserAccounts::kPasswordMask = QStringLiteral("******");
const QString UserAccounts::kAdminName = QStringLiteral("管理员");
const QString UserAccounts::kOrdinaryName = QStringLiteral("普通用户");
const QString UserAccounts::kSelectUserToEdit = QStringLiteral("请选择需要修改的用户。");
const QString UserAccounts::kNameEmpty = QStringLiteral("用户名不能为空，请重新填写");
const QString UserAccounts::kNameNotStorable =
    QStringLiteral("用户名不能包含“=”，不能以“;”或“[”开头，也不能包含控制字符");
const QString UserAccounts::kGroupEmpty = QStringLiteral("组别不能为空");
const QString UserAccounts::kNameExists = QStringLiteral("该用户名已存在，请重新填写");
const QString UserAccounts::kSelectUserToDelete = QStringLiteral("请选择要删除的用户。");
const QString UserAccounts::kConfirmDelete = QStringLiteral("确定要删除么？");

namespace {
// Field separator for both recordText and parseRecord; the two must agree or saved records stop
// parsing.
const QString kCrLf = QStringLiteral("\r\n");
}

QString UserRecord::groupName() const
{
    // Only the exact text "1" names the administrator: "01" shows "普通用户" here, while groupIndexOf
    // parses "01" as 1 and selects index 0.
    return groupNumber == u"1" ? UserAccounts::kAdminName : UserAccounts::kOrdinaryName;
}

UserAccounts::UserAccounts(ProgramFolder folder) : m_folder(std::move(folder)) {}

QList<UserRecord> UserAccounts::list() const
{
    QList<UserRecord> records;
    // Only the keys are used from this read; each value is read again through readEncryptedString
    // to get its deciphered text.
    const NameValueList lines = ini::readSectionValues(file(), kSection);
    for (int i = 0; i < lines.count(); ++i) {
        const QString key = lines.nameAt(i);
        const QString text = ini::readEncryptedString(file(), kSection, key, QString());
        if (text.isEmpty())
            continue;
        if (auto record = parseRecord(key, text))
            records.append(*record);
    }
    return records;
}

std::optional<UserRecord> UserAccounts::find(const QString& typed) const
{
    const QString name = trimName(typed);
    // The store does its own key matching here, so the value can come from a key spelt differently
    // from the typed name.
    const QString text = ini::readEncryptedString(file(), kSection, name, QString());
    if (text.isEmpty())
        return std::nullopt;
    // The key's spelling in the file names the account everywhere else (sessions, the journal).
    const NameValueList lines = ini::readSectionValues(file(), kSection);
    const QByteArray wanted = nameKey(name);
    // Recovers the file's spelling: if the key is "admin" and "ADMIN " was typed, both nameKeys
    // match after trimming and folding, so the record is named "admin", not the typed text.
    for (int i = 0; i < lines.count(); ++i) {
        if (nameKey(lines.nameAt(i)) == wanted)
            return parseRecord(lines.nameAt(i), text);
    }
    // No key's nameKey matched, so the trimmed typed name is used as the record name.
    return parseRecord(name, text);
}

std::optional<UserRecord> UserAccounts::findAlike(const QString& name) const
{
    // Reads and parses the whole list on every call. Records with the same name are skipped, so a
    // record is never refused as alike to itself; for example, a new "Дима" is refused when "дима"
    // exists, because their code page bytes differ but their folded forms are equal.
    for (const UserRecord& r : list()) {
        if (!sameName(r.name, name) && alikeNames(r.name, name))
            return r;
    }
    return std::nullopt;
}

bool UserAccounts::exists(const QString& name) const
{
    // Reads the raw value without deciphering, so any non-empty value counts, even one that list
    // would leave out.
    return !ini::readString(file(), kSection, name, QString()).isEmpty();
}

bool UserAccounts::save(UserEditMode mode, const UserDraft& draft, Prompter& prompter) const
{
    const QString name = trimName(draft.nameText);
    if (name.isEmpty()) {
        prompter.showWarning(kNameEmpty);
        return false;
    }
    // Before anything else is looked up under this name: such a key would be written as a
    // different key, a comment or a section header.
    if (!isStorableName(name)) {
        prompter.showWarning(kNameNotStorable);
        return false;
    }
    if (draft.groupIndex < 0) {
        prompter.showWarning(kGroupEmpty);
        return false;
    }
    // A change that only alters what nameKey folds (e.g. "Bob" to "bob") is not a rename and skips
    // the alike check.
    const bool renamed = mode == UserEditMode::Changing && !sameName(name, draft.sourceName);
    // Adding refuses an existing same name and any alike name; changing checks only alike names,
    // and only when renamed.
    if ((mode == UserEditMode::Adding && exists(name)) ||
        ((mode == UserEditMode::Adding || renamed) && findAlike(name))) {
        prompter.showWarning(kNameExists);
        return false;
    }

    UserRecord record;
    record.name = name;
    // Group box index 0 becomes "1", index 1 becomes "2", the inverse of groupIndexOf.
    record.groupNumber = QString::number(draft.groupIndex + 1);
    record.rights = rightsText(draft.ticks);
    if (mode == UserEditMode::Changing && draft.password.isEmpty()) {
        // An empty box while changing means "password unchanged": keep the edited user's
        // stored password, hashing it now if it is still stored as plain text.
        const auto source = draft.sourceName.isEmpty() ? std::nullopt : find(draft.sourceName);
        record.storedPassword = source ? password::upgraded(source->storedPassword) : QString();
    } else {
        // Covers adding, and changing with a typed password; an empty password while adding is
        // stored as empty.
        record.storedPassword = password::storedFormOf(draft.password);
    }
    // Written under the trimmed typed name, which can differ in spelling from the source row's
    // key.
    ini::writeEncryptedString(file(), kSection, name, recordText(record));
    return true;
}

void UserAccounts::remove(const QString& name) const
{
    ini::deleteKey(file(), kSection, name);
}

bool UserAccounts::verifyPassword(const QString& name, const QString& password) const
{
    const auto record = find(name);
    // An unknown user is refused without any hashing work.
    return record && password::verify(record->storedPassword, password);
}

QString UserAccounts::trimName(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only codes 0 to 32 (blank, tab, CR, LF, NUL and the like) are stripped: "\t bob\r\n" gives
    // "bob", but an ideographic space (U+3000) stays.
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QByteArray UserAccounts::nameKey(const QString& name)
{
    // Trimmed first, so " Bob" and "bob" give the same key once ini::foldName has folded the local
    // 8-bit bytes.
    return ini::foldName(codec::toLocal8(trimName(name)));
}

bool UserAccounts::sameName(const QString& a, const QString& b)
{
    return nameKey(a) == nameKey(b);
}

bool UserAccounts::alikeNames(const QString& a, const QString& b)
{
    const auto fold = [](const QString& n) {
        // NFKC maps full-width "ａｄｍｉｎ" to "admin", and case folding then makes "ADMIN" equal to it
        // too.
        return trimName(n).normalized(QString::NormalizationForm_KC).toCaseFolded();
    };
    return fold(a) == fold(b);
}

bool UserAccounts::isStorableName(const QString& name)
{
    // Callers pass the trimmed name, so " ;x" arrives as ";x" and is refused.
    if (name.startsWith(u';') || name.startsWith(u'['))
        return false;
    for (QChar c : name) {
        // Codes below 32 and 127 are tested directly; Other_Control also catches the C1 controls
        // 128 to 159.
        if (c == u'=' || c.unicode() < 32 || c.unicode() == 127 || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString UserAccounts::rightsText(const QList<bool>& ticks)
{
    QString rights;
    // More than 50 ticks are not cut: 60 ticks give 60 characters, of which ticksFromRights reads
    // only the first 50.
    for (bool ticked : ticks)
        rights += ticked ? u'1' : u'0';
    while (rights.size() < kRightsLength)
        rights += u'0';
    return rights;
}

QList<bool> UserAccounts::ticksFromRights(const QString& rights, int count)
{
    QList<bool> ticks;
    // Missing characters count as unticked: rights "101" with count 5 gives ticked, unticked,
    // ticked, unticked, unticked.
    for (int i = 0; i < count; ++i)
        ticks.append(i < kRightsLength && i < rights.size() && rights.at(i) == u'1');
    return ticks;
}

int UserAccounts::groupIndexOf(const QString& groupNumber)
{
    bool ok = false;
    const int number = groupNumber.toInt(&ok, 10);
    if (!ok)
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(groupNumber));
    // "3" or "0" parse but give -1 (no group selected); text that is not a number throws instead.
    return (number == 1 || number == 2) ? number - 1 : -1;
}

QString UserAccounts::recordText(const UserRecord& record)
{
    // The name line is written but parseRecord ignores it and takes the key instead.
    return record.name + kCrLf + record.storedPassword + kCrLf + record.groupNumber + kCrLf + record.rights +
           kCrLf;
}

std::optional<UserRecord> UserAccounts::parseRecord(const QString& key, const QString& text)
{
    QStringList lines = text.split(kCrLf);
    // The CR LF after the last field ends that line; it does not start another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 4)
        return std::nullopt;
    UserRecord record;
    record.name = key;
    record.storedPassword = lines.at(1);
    record.groupNumber = lines.at(2);
    record.rights = lines.at(3);
    return record;
}

} // namespace lq
