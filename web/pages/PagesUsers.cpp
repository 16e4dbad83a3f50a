// The users of user.dat: the list, add, change (name, password, group, rights) and delete,
// with the checks and messages of the hidden users tab.
#include "web/pages/Pages.h"

#include "platform/core/Error.h"
#include "platform/core/FirstMessagePrompter.h"
#include "storage/ini/IniStore.h"
#include "storage/files/WriteLock.h"
#include "users/core/LibraryPassword.h"
#include "web/server/Accounts.h"

#include <QUrl>

namespace lq::web {

namespace {

// The order is the rights string's order. Character i of a record's rights, tick i in the form and
// form value i+1 all name this entry i.
const QStringList& rightNames()
{
    static const QStringList n{QStringLiteral("定时时间列表"), QStringLiteral("音频库"), QStringLiteral("设置"),
                               QStringLiteral("权限"), QStringLiteral("紧急铃")};
    return n;
}

// Keys are the `done` values that saving and deleting redirect with. Any other value maps to an
// empty string, which shows no notice.
const QHash<QString, QString>& doneTexts()
{
    static const QHash<QString, QString> t{{QStringLiteral("saved"), QStringLiteral("已保存。")},
                                           {QStringLiteral("deleted"), QStringLiteral("已删除。")}};
    return t;
}

void render(Ctx& c, int status, const QString& message)
{
    QList<UserRecord> users;
    {
        // Held only while reading the list, so the page is built without blocking writers.
        std::shared_lock lock(*c.s.data);
        users = UserAccounts(c.s.folder).list();
    }
    View view;
    if (!message.isEmpty())
        view.set("notice", noticeView(message, status == 200));
    std::optional<UserRecord> edited;
    const QString editName = c.arg(QStringLiteral("edit"));
    View rows = list();
    for (const UserRecord& u : users) {
        QStringList granted;
        // Position i counts as granted only when that character is '1'. A rights string shorter
        // than the list grants nothing past its end, so "10" grants only the first right.
        for (int i = 0; i < rightNames().size(); ++i)
            if (i < u.rights.size() && u.rights.at(i) == u'1')
                granted << rightNames().at(i);
        // The `edit` argument picks the record the form is filled from. If no name matches, the
        // form stays in adding mode.
        if (!editName.isEmpty() && UserAccounts::sameName(u.name, editName))
            edited = u;
        View row;
        // Percent-encoded so a name with spaces, '&' or non-ASCII characters survives as a query
        // value in the row's link.
        row.set("link", text(QString::fromLatin1(QUrl::toPercentEncoding(u.name))));
        row.set("name", text(u.name));
        row.set("group", text(u.groupName()));
        row.set("granted", text(granted.join(QStringLiteral("、"))));
        rows.push_back(row);
    }
    view.set("rows", rows);
    view.set("heading", text(edited ? QStringLiteral("修改 ") + edited->name : QStringLiteral("添加")));
    view.set("source", text(edited ? edited->name : QString()));
    view.set("passwordHint", text(edited ? QStringLiteral("留空则不变") : QString()));
    // A new user's form preselects group index 1 (ordinary). Index 0 is administrator.
    const int group = edited ? UserAccounts::groupIndexOf(edited->groupNumber) : 1;
    view.set("admin", group == 0);
    view.set("ordinary", group == 1);
    const QList<bool> ticks =
        UserAccounts::ticksFromRights(edited ? edited->rights : QString(), int(rightNames().size()));
    View rights = list();
    for (int i = 0; i < rightNames().size(); ++i) {
        View box;
        // One-based so `userSave` can map the posted value back: value 3 sets tick index 2.
        box.set("value", number(i + 1));
        box.set("caption", text(rightNames().at(i)));
        box.set("checked", bool(ticks.at(i)));
        rights.push_back(box);
    }
    view.set("rights", rights);
    c.page(status, QStringLiteral("权限管理"), QStringLiteral("users"), view);
}

} // namespace

void usersPage(Ctx& c)
{
    // With `?done=saved`, status 200 makes the notice a success notice.
    render(c, 200, doneTexts().value(c.arg(QStringLiteral("done"))));
}

void userSave(Ctx& c)
{
    UserDraft draft;
    draft.nameText = c.arg(QStringLiteral("name"));
    draft.password = c.arg(QStringLiteral("password"));
    draft.sourceName = c.arg(QStringLiteral("source"));
    const QString group = c.arg(QStringLiteral("group"));
    // Posted "1" becomes index 0 and "2" becomes index 1. Any other value gives -1.
    draft.groupIndex = group == u"1" ? 0 : group == u"2" ? 1 : -1;
    const QStringList rights = c.form.values(QStringLiteral("right"));
    // For example, posted rights "1" and "3" give ticks true, false, true, false, false.
    for (int i = 1; i <= rightNames().size(); ++i)
        draft.ticks.append(rights.contains(QString::number(i)));
    const UserEditMode mode = draft.sourceName.isEmpty() ? UserEditMode::Adding : UserEditMode::Changing;
    // A console account needs a password: an empty one never logs in here.
    if (mode == UserEditMode::Adding && draft.password.isEmpty())
        return render(c, 400, LibraryPassword::kNewPasswordEmpty);

    // The data lock is taken before the file's write lock. Each failure path unlocks before
    // `render`, which takes a shared lock on this same mutex.
    std::unique_lock lock(*c.s.data);
    const QString file = c.s.folder.userDat();
    storage::WriteLock writers(file);
    if (!writers.isHeld())
        return lock.unlock(), render(c, 503, writers.error());
    FirstMessagePrompter prompter;
    if (!UserAccounts(c.s.folder).save(mode, draft, prompter))
        return lock.unlock(), render(c, 400, prompter.message());
    // Trimmed as `save` stores it, so the session and journal lookups find the stored name.
    const QString name = UserAccounts::trimName(draft.nameText);
    // A changed record ends the account's sessions at their next request; a change to one's own
    // account ends only the others.
    if (UserAccounts::sameName(name, c.user.name)) {
        // The current session takes the new record, so the editor keeps working under the changed
        // group and rights.
        if (const auto now = UserAccounts(c.s.folder).find(name))
            c.s.sessions->restamp(c.session, *now);
        c.s.sessions->removeUser(name, c.session);
    } else {
        c.s.sessions->removeUser(name);
    }
    // The group is logged one-based, matching the form's values.
    c.journal(QString(), QStringLiteral("user %1 %2 group %3 rights %4%5")
                             .arg(mode == UserEditMode::Adding ? QStringLiteral("add") : QStringLiteral("change"), name,
                                  QString::number(draft.groupIndex + 1), UserAccounts::rightsText(draft.ticks).left(5),
                                  draft.password.isEmpty() ? QString() : QStringLiteral(" new password")));
    c.redirect(QStringLiteral("/users?done=saved"));
}

void userDeleteAsk(Ctx& c)
{
    std::optional<UserRecord> record;
    {
        std::shared_lock lock(*c.s.data);
        record = Accounts(c.s.folder).find(c.arg(QStringLiteral("name")));
    }
    // A name that no longer exists, such as one from a stale link, gets a 404 instead of a
    // confirmation page.
    if (!record)
        return c.refuse(404, QStringLiteral("没有该用户。"));
    View view;
    view.set("name", text(record->name));
    view.set("group", text(record->groupName()));
    c.page(200, QStringLiteral("删除用户"), QStringLiteral("user-delete"), view);
}

void userDelete(Ctx& c)
{
    const QString name = c.arg(QStringLiteral("name"));
    std::unique_lock lock(*c.s.data);
    const QString file = c.s.folder.userDat();
    storage::WriteLock writers(file);
    if (!writers.isHeld())
        return c.refuse(503, writers.error());
    const Accounts accounts(c.s.folder);
    const auto record = accounts.find(name);
    if (!record)
        return c.refuse(404, QStringLiteral("没有该用户。"));
    // As in the window, any account may go, the last administrator too: on the machine itself
    // `lingquanctl user add NAME --admin` makes a new one.
    accounts.users().remove(record->name);
    // Finding the record again after removal is how a failed write shows. It is answered with the
    // store's write-failure text.
    if (accounts.find(record->name))
        return c.refuse(503, ini::writeFailureText(file));
    // Every session of the deleted account ends, the requester's own included if it deleted
    // itself.
    c.s.sessions->removeUser(record->name);
    c.journal(QString(), QStringLiteral("user delete %1").arg(record->name));
    c.redirect(QStringLiteral("/users?done=deleted"));
}

} // namespace lq::web
