/*
 * Drives the users tab, the password dialog and the security group through their real widgets, and
 * checks both what they show and what ends up in the encrypted user and config files. Before each
 * test, init gives it a fresh temporary program folder, a new tab and a ScriptedPrompter. The
 * prompter records every message the widgets would show and answers questions from a queue, so no
 * modal box ever blocks the run. Helpers find widgets by object name, click rows at their
 * on-screen rectangle, and fill the editor as a user would: Add, type, Save. Results are read back
 * raw through the encrypted ini helpers or through UserAccounts and LibraryPassword.
 */
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/Widgets.h"
#include "users/core/PasswordHash.h"
#include "users/core/UserAccounts.h"
#include "users/gui/PasswordDialog.h"
#include "users/gui/SecurityGroup.h"
#include "users/gui/UsersTab.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using lq::test::child;
using lq::test::ScriptedPrompter;
using Kind = ScriptedPrompter::Kind;

namespace {

// Section of the user file in which each user is one key; tests write records here directly to set
// up data the tab did not create.
const QString kSection = QStringLiteral("UserList");

// Pads rights strings with '0' characters; for example "1010" followed by zeros(46) gives the
// 50-character rights field the tab stores.
QString zeros(int n)
{
    return QString(n, u'0');
}

} // namespace

// Qt Test calls init before and cleanup after every private slot, so each test sees an empty
// folder and a freshly built tab.
class UsersGuiTest : public QObject
{
    Q_OBJECT

private:
    // Temporary program folder; deleting it in cleanup removes the user.dat and Config.ini files
    // written during the test.
    QTemporaryDir* m_dir = nullptr;
    // Collects every message shown (read through shown and lastIs), and tests preload its answers
    // queue before a question is asked.
    ScriptedPrompter* m_prompter = nullptr;
    lq::UsersTab* m_tab = nullptr;

    // Rebuilt from the temporary path on each call, so the tab and the test's own readers resolve
    // the same user.dat and Config.ini.
    lq::ProgramFolder folder() const { return lq::ProgramFolder(m_dir->path()); }
    QString userDat() const { return folder().userDat(); }
    // All widget lookups go by object name, so renaming a widget in the tab breaks these helpers.
    QTreeWidget* list() const { return child<QTreeWidget>(m_tab, "lvUserList"); }
    QPushButton* button(const char* name) const { return child<QPushButton>(m_tab, name); }
    QLineEdit* nameBox() const { return child<QLineEdit>(m_tab, "edtUserName"); }
    QLineEdit* passwordBox() const { return child<QLineEdit>(m_tab, "edtPassword"); }
    QComboBox* groupBox() const { return child<QComboBox>(m_tab, "cbbGroupType"); }
    QListWidget* rights() const { return child<QListWidget>(m_tab, "lstchklst1"); }

    // Clicks the centre of the row's visual rectangle inside the viewport, so selection and the
    // tab's row handler run as for a real mouse click; the final compare confirms the row really
    // became selected.
    void clickRow(int row)
    {
        QTreeWidgetItem* item = list()->topLevelItem(row);
        QVERIFY(item);
        const QRect rect = list()->visualItemRect(item);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(list()->selectedItems().value(0), item);
    }
    // Sets the check state directly rather than clicking the item.
    void tick(int i, bool on) { rights()->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
    // One bool per right, in list order, true where the item is checked.
    QList<bool> ticks() const
    {
        QList<bool> result;
        for (int i = 0; i < rights()->count(); ++i)
            result.append(rights()->item(i)->checkState() == Qt::Checked);
        return result;
    }
    // Follows the user's path Add, fill, Save; group -1 leaves the combo without a selection, and
    // only the first t.size() rights are set, the rest keep the state Add left them in.
    void addUser(const QString& name, const QString& password, int group, QList<bool> t = {})
    {
        button("btnUserAdd")->click();
        nameBox()->setText(name);
        passwordBox()->setText(password);
        groupBox()->setCurrentIndex(group);
        for (int i = 0; i < t.size(); ++i)
            tick(i, t[i]);
        button("btnUserSave")->click();
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            names << list()->topLevelItem(i)->text(0);
        return names;
    }
    // True only when Add, Edit and Delete are enabled and Save, Cancel, the user info group and
    // the rights tabs are disabled; editing requires the exact opposite, so together they pin down
    // all seven widgets.
    bool browsing() const
    {
        return button("btnUserAdd")->isEnabled() && button("btnUserEdit")->isEnabled() &&
               button("btnUserDel")->isEnabled() && !button("btnUserSave")->isEnabled() &&
               !button("btnUserCancel")->isEnabled() &&
               !child<QGroupBox>(m_tab, "grpUserInfo")->isEnabled() &&
               !child<QTabWidget>(m_tab, "pgcPurview")->isEnabled();
    }
    bool editing() const
    {
        return !button("btnUserAdd")->isEnabled() && !button("btnUserEdit")->isEnabled() &&
               !button("btnUserDel")->isEnabled() && button("btnUserSave")->isEnabled() &&
               button("btnUserCancel")->isEnabled() && child<QGroupBox>(m_tab, "grpUserInfo")->isEnabled() &&
               child<QTabWidget>(m_tab, "pgcPurview")->isEnabled();
    }

private slots:
    // The tab is sized and shown, and the test waits until it is exposed, so row rectangles used
    // by clickRow have real geometry.
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_prompter = new ScriptedPrompter;
        m_tab = new lq::UsersTab(folder(), *m_prompter);
        m_tab->resize(759, 516);
        m_tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_tab));
    }
    // The tab is given the prompter by reference, so it is deleted before the prompter.
    void cleanup()
    {
        delete m_tab;
        delete m_prompter;
        delete m_dir;
    }

    // A record is written before a new tab is built, to show the constructor does not read the
    // file; the rest checks the designed geometry, captions, combo items and the five unchecked,
    // user-checkable rights.
    void designedStateAndNoLoadAtStart()
    {
        delete m_tab;
        // A record is the name, password, group number and 50-character rights string, each
        // followed by CRLF.
        lq::ini::writeEncryptedString(userDat(), kSection, QStringLiteral("a"),
                                      QStringLiteral("a\r\np\r\n1\r\n") + zeros(50) + "\r\n");
        m_tab = new lq::UsersTab(folder(), *m_prompter);
        QCOMPARE(list()->topLevelItemCount(), 0); // filled only by a save or a delete
        QCOMPARE(list()->geometry(), QRect(0, 0, 185, 401));
        QTreeWidgetItem* header = list()->headerItem();
        QCOMPARE(list()->columnCount(), 4);
        QCOMPARE(header->text(0), QStringLiteral("用户名"));
        QCOMPARE(header->text(1), QStringLiteral("密码"));
        QCOMPARE(header->text(2), QString());
        QCOMPARE(header->text(3), QStringLiteral("组别"));
        // Column 2 holds the raw group number and is one pixel wide, so only the group name in
        // column 3 is readable.
        QCOMPARE(list()->header()->sectionSize(2), 1);
        QVERIFY(browsing());
        QCOMPARE(child<QGroupBox>(m_tab, "grpUserInfo")->geometry(), QRect(193, 0, 289, 121));
        QCOMPARE(child<QTabWidget>(m_tab, "pgcPurview")->geometry(), QRect(193, 128, 289, 161));
        QCOMPARE(child<QTabWidget>(m_tab, "pgcPurview")->tabText(0), QStringLiteral("权限设置"));
        QVERIFY(m_tab->findChild<QWidget*>(QStringLiteral("ts5")));
        QCOMPARE(button("btnUserAdd")->text(), QStringLiteral("添加"));
        QCOMPARE(button("btnUserAdd")->geometry(), QRect(200, 296, 75, 25));
        QCOMPARE(button("btnUserEdit")->geometry(), QRect(295, 296, 75, 25));
        QCOMPARE(button("btnUserDel")->geometry(), QRect(391, 296, 75, 25));
        QCOMPARE(button("btnUserSave")->geometry(), QRect(200, 336, 75, 25));
        QCOMPARE(button("btnUserCancel")->text(), QStringLiteral("取消"));
        QCOMPARE(passwordBox()->echoMode(), QLineEdit::Password);
        QCOMPARE(groupBox()->currentIndex(), -1);
        QCOMPARE(groupBox()->count(), 2);
        QCOMPARE(groupBox()->itemText(0), QStringLiteral("管理员"));
        QCOMPARE(groupBox()->itemText(1), QStringLiteral("普通用户"));
        QCOMPARE(rights()->count(), 5);
        const QStringList items{QStringLiteral("定时时间列表"), QStringLiteral("音频库"),
                                QStringLiteral("设置"), QStringLiteral("权限"), QStringLiteral("紧急铃")};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(rights()->item(i)->text(), items[i]);
            QCOMPARE(rights()->item(i)->checkState(), Qt::Unchecked);
            QVERIFY(rights()->item(i)->flags() & Qt::ItemIsUserCheckable);
        }
        QCOMPARE(child<QLabel>(m_tab, "lbl6")->text(), QStringLiteral("用户名"));
        QCOMPARE(child<QLabel>(m_tab, "lbl7")->text(), QStringLiteral("密码"));
        QCOMPARE(child<QLabel>(m_tab, "lbl8")->text(), QStringLiteral("组别"));
    }

    // Saves "  alice " with ticks 1,0,1,0; the row and the stored key use the trimmed name
    // "alice", while the name box keeps the spaces.
    void addListsTheUserWithMaskAndRights()
    {
        addUser(QStringLiteral("  alice "), QStringLiteral("s3cret"), 0, {true, false, true, false});
        QVERIFY(m_prompter->shown.isEmpty());
        QVERIFY(browsing());
        QCOMPARE(m_tab->editMode(), lq::UserEditMode::Adding); // not reset after a save
        QCOMPARE(rowNames(), QStringList{QStringLiteral("alice")});
        QTreeWidgetItem* row = list()->topLevelItem(0);
        QCOMPARE(row->text(1), lq::UserAccounts::kPasswordMask);
        // Combo index 0 is stored and listed as group number "1", and column 3 shows combo item
        // 0's text.
        QCOMPARE(row->text(2), QStringLiteral("1"));
        QCOMPARE(row->text(3), QStringLiteral("管理员"));
        // The editor keeps its texts after the save.
        QCOMPARE(nameBox()->text(), QStringLiteral("  alice "));
        // The record ends with CRLF, so splitting gives five parts with an empty last one; part 3
        // is the rights string, where the ticks "1010" are padded with 46 zeros to 50 characters,
        // and part 1 is a hash that verify accepts for "s3cret".
        const QStringList lines =
            lq::ini::readEncryptedString(userDat(), kSection, QStringLiteral("alice"), {})
                .split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[3], QStringLiteral("1010") + zeros(46));
        QVERIFY(lq::password::verify(lines[1], QStringLiteral("s3cret")));
    }

    // Mixes a plain-text password written directly, an empty password and a hashed one; every row
    // shows the same six-star mask, and no cell contains the plain text or the text "pbkdf2".
    void maskIsShownForEveryKindOfStoredPassword()
    {
        lq::ini::writeEncryptedString(userDat(), kSection, QStringLiteral("old"),
                                      QStringLiteral("old\r\nplainpw\r\n2\r\n") + zeros(50) + "\r\n");
        addUser(QStringLiteral("empty"), QString(), 1);
        addUser(QStringLiteral("hashed"), QStringLiteral("x"), 0);
        // The pre-written "old" record is listed first: a save refills the list from the whole
        // file, not only from the new record.
        QCOMPARE(rowNames(),
                 (QStringList{QStringLiteral("old"), QStringLiteral("empty"), QStringLiteral("hashed")}));
        for (int i = 0; i < 3; ++i) {
            QTreeWidgetItem* row = list()->topLevelItem(i);
            for (int c = 0; c < list()->columnCount(); ++c) {
                QVERIFY(!row->text(c).contains(QStringLiteral("plainpw")));
                QVERIFY(!row->text(c).contains(QStringLiteral("pbkdf2")));
            }
            QCOMPARE(row->text(1), QStringLiteral("******"));
        }
        // Stored group number "2" is shown as the second combo item's text.
        QCOMPARE(list()->topLevelItem(0)->text(3), QStringLiteral("普通用户"));
        // Clicking a row never brings the password into the editor either.
        clickRow(0);
        QCOMPARE(nameBox()->text(), QStringLiteral("old"));
        QCOMPARE(passwordBox()->text(), QString());
    }

    // "bOB" clashes with "Bob", so names are compared without regard to case; the editor stays
    // open with its typed name and ticks, and the existing record still verifies when looked up as
    // "bob".
    void addingANameDifferingOnlyInCaseWarnsAndStaysEditing()
    {
        addUser(QStringLiteral("Bob"), QStringLiteral("p"), 0);
        addUser(QStringLiteral("bOB"), QStringLiteral("q"), 1, {true});
        QVERIFY(m_prompter->lastIs(Kind::Warning, QStringLiteral("该用户名已存在，请重新填写")));
        QVERIFY(editing());
        QCOMPARE(nameBox()->text(), QStringLiteral("bOB"));
        // Only tick 0 was set by addUser; the other four keep the cleared state from Add.
        QCOMPARE(ticks(), (QList<bool>{true, false, false, false, false}));
        QCOMPARE(rowNames(), QStringList{QStringLiteral("Bob")});
        QVERIFY(lq::UserAccounts(folder()).verifyPassword(QStringLiteral("bob"), QStringLiteral("p")));
        button("btnUserCancel")->click();
        QVERIFY(browsing());
        QCOMPARE(nameBox()->text(), QStringLiteral("bOB")); // cancel keeps the texts
    }

    // Validation order is blank name, then a name containing '=' or starting with '[', and only
    // then a missing group; every failed Save warns once and writes nothing, so user.dat is never
    // created.
    void saveChecksNameThenGroup()
    {
        addUser(QStringLiteral(" \t "), QStringLiteral("p"), -1);
        QVERIFY(m_prompter->lastIs(Kind::Warning, QStringLiteral("用户名不能为空，请重新填写")));
        nameBox()->setText(QStringLiteral("x=y"));
        button("btnUserSave")->click();
        QVERIFY(m_prompter->lastIs(
            Kind::Warning, QStringLiteral("用户名不能包含“=”，不能以“;”或“[”开头，也不能包含控制字符")));
        nameBox()->setText(QStringLiteral("[admin]"));
        button("btnUserSave")->click();
        QVERIFY(m_prompter->lastIs(
            Kind::Warning, QStringLiteral("用户名不能包含“=”，不能以“;”或“[”开头，也不能包含控制字符")));
        nameBox()->setText(QStringLiteral("carl"));
        button("btnUserSave")->click();
        QVERIFY(m_prompter->lastIs(Kind::Warning, QStringLiteral("组别不能为空")));
        // One warning per Save click: blank, '=', '[' and missing group.
        QCOMPARE(m_prompter->shown.size(), 4);
        QVERIFY(editing());
        QVERIFY(!QFile::exists(userDat()));
    }

    // An empty password box on Add raises no warning, and the saved record later verifies against
    // an empty string.
    void emptyPasswordIsAccepted()
    {
        addUser(QStringLiteral("dora"), QString(), 1);
        QVERIFY(m_prompter->shown.isEmpty());
        QCOMPARE(rowNames(), QStringList{QStringLiteral("dora")});
        QVERIFY(lq::UserAccounts(folder()).verifyPassword(QStringLiteral("dora"), QString()));
    }

    void rowClickFillsTheEditor()
    {
        // Two users with different groups and ticks, so a row click must load each field from its
        // own record.
        addUser(QStringLiteral("ed"), QStringLiteral("p"), 1, {false, true, false, true});
        addUser(QStringLiteral("fay"), QStringLiteral("p"), 0, {true, true, true, true, true});
        clickRow(0);
        QCOMPARE(nameBox()->text(), QStringLiteral("ed"));
        QCOMPARE(groupBox()->currentIndex(), 1);
        QCOMPARE(ticks(), (QList<bool>{false, true, false, true, false}));
        // While adding, a click overwrites the editor and the save still counts as adding.
        button("btnUserAdd")->click();
        // Add clears every tick.
        QCOMPARE(ticks(), (QList<bool>{false, false, false, false, false}));
        clickRow(1);
        QCOMPARE(nameBox()->text(), QStringLiteral("fay"));
        QCOMPARE(ticks(), (QList<bool>{true, true, true, true, true}));
        // Saving fay's unchanged data in Adding mode hits the duplicate-name check.
        button("btnUserSave")->click();
        QVERIFY(m_prompter->lastIs(Kind::Warning, QStringLiteral("该用户名已存在，请重新填写")));
    }

    // A hand-written record whose group field is "x" makes the row click report a conversion error
    // through the prompter instead of filling the whole editor.
    void groupNumberThatIsNoIntegerIsReported()
    {
        lq::ini::writeEncryptedString(userDat(), kSection, QStringLiteral("gus"),
                                      QStringLiteral("gus\r\np\r\nx\r\n1111\r\n"));
        addUser(QStringLiteral("hal"), QStringLiteral("p"), 1);
        // Clicking hal first leaves every tick clear, so any tick seen after clicking gus would
        // have to come from its "1111" rights field.
        clickRow(1);
        QCOMPARE(ticks(), (QList<bool>{false, false, false, false, false}));
        clickRow(0);
        QCOMPARE(m_prompter->shown.size(), 1);
        QCOMPARE(m_prompter->shown[0].kind, Kind::Report);
        QCOMPARE(m_prompter->shown[0].text, QStringLiteral("'x' is not a valid integer value."));
        // The handler stopped at the group: the name came in, the ticks did not.
        QCOMPARE(nameBox()->text(), QStringLiteral("gus"));
        QCOMPARE(ticks(), (QList<bool>{false, false, false, false, false}));
        // Listing the row did not fail: column 3 shows the second combo item's text for gus.
        QCOMPARE(list()->topLevelItem(0)->text(3), QStringLiteral("普通用户"));
    }

    // Edit with a changed name saves under the new key and keeps the old record, so both rows
    // appear.
    void changingTheNameStoresASecondRecord()
    {
        addUser(QStringLiteral("ian"), QStringLiteral("pw"), 0, {true});
        clickRow(0);
        button("btnUserEdit")->click();
        QVERIFY(editing());
        QCOMPARE(m_tab->editMode(), lq::UserEditMode::Changing);
        nameBox()->setText(QStringLiteral("jan"));
        // Tick 3 joins tick 0, which the row click loaded from ian, giving "1001" plus 46 zeros
        // for jan while ian keeps "1" plus 49 zeros.
        tick(3, true);
        button("btnUserSave")->click();
        QVERIFY(m_prompter->shown.isEmpty());
        QVERIFY(browsing());
        QCOMPARE(rowNames(), (QStringList{QStringLiteral("ian"), QStringLiteral("jan")}));
        lq::UserAccounts accounts(folder());
        QCOMPARE(accounts.find(QStringLiteral("jan"))->rights, QStringLiteral("1001") + zeros(46));
        QCOMPARE(accounts.find(QStringLiteral("ian"))->rights, QStringLiteral("1") + zeros(49));
        // The empty password box kept the edited user's password.
        QVERIFY(accounts.verifyPassword(QStringLiteral("jan"), QStringLiteral("pw")));
        QVERIFY(accounts.verifyPassword(QStringLiteral("ian"), QStringLiteral("pw")));
    }

    // A record holding a plain-text password is edited only in its group and saved; the stored
    // password becomes a hash that still verifies against "old one", and combo index 0 is stored
    // as group number "1".
    void aPlainTextPasswordIsHashedWhenTheUserIsChanged()
    {
        lq::ini::writeEncryptedString(userDat(), kSection, QStringLiteral("kay"),
                                      QStringLiteral("kay\r\nold one\r\n2\r\n0100") + zeros(46) + "\r\n");
        // Needed because the constructor does not read the file; without it there is no row to
        // click.
        m_tab->loadUserList();
        clickRow(0);
        QCOMPARE(groupBox()->currentIndex(), 1);
        // Rights "0100" plus zeros loads as only the second right ticked.
        QCOMPARE(ticks(), (QList<bool>{false, true, false, false, false}));
        button("btnUserEdit")->click();
        groupBox()->setCurrentIndex(0);
        button("btnUserSave")->click();
        lq::UserAccounts accounts(folder());
        const auto kay = accounts.find(QStringLiteral("kay"));
        QVERIFY(kay);
        QVERIFY(lq::password::isHash(kay->storedPassword));
        QCOMPARE(kay->groupNumber, QStringLiteral("1"));
        QVERIFY(accounts.verifyPassword(QStringLiteral("kay"), QStringLiteral("old one")));
        QCOMPARE(list()->topLevelItem(0)->text(3), QStringLiteral("管理员"));
    }

    // With no selected row, Edit and Delete each warn once and the tab stays in browsing.
    void editAndDeleteNeedASelectedRow()
    {
        button("btnUserEdit")->click();
        QVERIFY(m_prompter->lastIs(Kind::Warning, QStringLiteral("请选择需要修改的用户。")));
        QVERIFY(browsing());
        button("btnUserDel")->click();
        QVERIFY(m_prompter->lastIs(Kind::Warning, QStringLiteral("请选择要删除的用户。")));
        QCOMPARE(m_prompter->shown.size(), 2);
    }

    void deleteAsksAndOnlyOkDeletes()
    {
        addUser(QStringLiteral("lou"), QStringLiteral("p"), 0);
        addUser(QStringLiteral("mia"), QStringLiteral("p"), 0);
        clickRow(1);
        // Cancel, then Esc (an empty answer queue closes the question like Esc does).
        m_prompter->answers = {lq::Prompter::Answer::Cancel};
        // The first click takes the queued Cancel; the second finds the queue empty.
        button("btnUserDel")->click();
        button("btnUserDel")->click();
        QCOMPARE(m_prompter->shown.size(), 2);
        for (const auto& shown : m_prompter->shown) {
            QCOMPARE(shown.kind, Kind::Question);
            QCOMPARE(shown.text, QStringLiteral("确定要删除么？"));
        }
        QCOMPARE(rowNames(), (QStringList{QStringLiteral("lou"), QStringLiteral("mia")}));
        QVERIFY(lq::UserAccounts(folder()).exists(QStringLiteral("mia")));
        m_prompter->answers = {lq::Prompter::Answer::Ok};
        // Only an Ok answer removes both the row and the stored record.
        button("btnUserDel")->click();
        QCOMPARE(rowNames(), QStringList{QStringLiteral("lou")});
        QVERIFY(!lq::UserAccounts(folder()).exists(QStringLiteral("mia")));
    }

    // A directory named user.dat makes the write fail; the failure is shown as a Report starting
    // "Unable to write to ", and the tab stays in editing so Save can be tried again.
    void failedWriteIsReportedAndEditingContinues()
    {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("user.dat")));
        addUser(QStringLiteral("ned"), QStringLiteral("p"), 0);
        QCOMPARE(m_prompter->shown.size(), 1);
        QCOMPARE(m_prompter->shown[0].kind, Kind::Report);
        QVERIFY(m_prompter->shown[0].text.startsWith(QStringLiteral("Unable to write to ")));
        QVERIFY(editing());
    }

    // --- password dialog ---

    void dialogDesign()
    {
        // Builds the dialog without showing it; only its designed properties are checked.
        ScriptedPrompter prompter;
        lq::PasswordDialog dialog(folder(), prompter);
        QCOMPARE(dialog.objectName(), QStringLiteral("frmPasswordSet"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("frmPasswordSet"));
        QCOMPARE(dialog.size(), QSize(319, 211));
        // Equal minimum and maximum sizes make the dialog fixed-size.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(child<QLabel>(&dialog, "lbl1")->text(), QStringLiteral("旧密码："));
        QCOMPARE(child<QLabel>(&dialog, "lbl2")->text(), QStringLiteral("新密码："));
        QCOMPARE(child<QLabel>(&dialog, "lbl3")->text(), QStringLiteral("再次输入新密码："));
        QCOMPARE(child<QLabel>(&dialog, "lbl3")->geometry(), QRect(32, 96, 96, 13));
        QCOMPARE(child<QLineEdit>(&dialog, "edtOldPassword")->geometry(), QRect(144, 16, 121, 21));
        QCOMPARE(child<QLineEdit>(&dialog, "edtNewPassword2")->geometry(), QRect(144, 96, 121, 21));
        for (const char* name : {"edtOldPassword", "edtNewPassword", "edtNewPassword2"})
            QCOMPARE(child<QLineEdit>(&dialog, name)->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QPushButton>(&dialog, "btnOK")->text(), QStringLiteral("确定"));
        QCOMPARE(child<QPushButton>(&dialog, "btnOK")->geometry(), QRect(40, 152, 75, 25));
        QCOMPARE(child<QPushButton>(&dialog, "btnCancel")->text(), QStringLiteral("取消"));
        QCOMPARE(child<QPushButton>(&dialog, "btnCancel")->geometry(), QRect(200, 152, 75, 25));
        // Neither button is auto-default, which matches the later check that Return in a box does
        // nothing.
        QVERIFY(!child<QPushButton>(&dialog, "btnOK")->autoDefault());
        QVERIFY(!child<QPushButton>(&dialog, "btnCancel")->autoDefault());
    }

    // Checks the tab order, then the order of the OK checks: old password first, then matching new
    // boxes, then non-empty new password.
    void dialogChecksInOrderAndStaysOpen()
    {
        ScriptedPrompter prompter;
        lq::PasswordDialog dialog(folder(), prompter);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* oldBox = child<QLineEdit>(&dialog, "edtOldPassword");
        auto* newBox = child<QLineEdit>(&dialog, "edtNewPassword");
        auto* newBox2 = child<QLineEdit>(&dialog, "edtNewPassword2");
        auto* ok = child<QPushButton>(&dialog, "btnOK");

        // The keyboard moves through the boxes and buttons in the order of the design.
        oldBox->setFocus();
        // Focus is delivered through the event loop, so the test waits for it instead of checking
        // at once.
        QTRY_VERIFY_WITH_TIMEOUT(oldBox->hasFocus(), 2000);
        for (const char* next :
             {"edtNewPassword", "edtNewPassword2", "btnOK", "btnCancel", "edtOldPassword"}) {
            // Five Tab presses walk the boxes and buttons and wrap back to the old password box.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget*>(QString::fromLatin1(next)));
        }

        // First use: no "libp", so only an empty old password passes.
        oldBox->setText(QStringLiteral("guess"));
        newBox->setText(QStringLiteral("a"));
        newBox2->setText(QStringLiteral("b"));
        // Focus is moved away first, so the return of focus to the old box after the error is
        // observable.
        newBox2->setFocus();
        ok->click();
        QVERIFY(prompter.lastIs(Kind::Error, QStringLiteral("密码不正确，请重新输入。")));
        QCOMPARE(oldBox->text(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(oldBox->hasFocus(), 2000);
        // The now empty old box matches because no password is stored yet, so the check reaches
        // the differing "a" and "b".
        ok->click();
        QVERIFY(prompter.lastIs(Kind::Warning, QStringLiteral("新密码不一致。")));
        newBox->clear();
        newBox2->clear();
        ok->click();
        QVERIFY(prompter.lastIs(Kind::Warning, QStringLiteral("新密码不能为空。")));
        // None of the failed checks wrote the config file.
        QVERIFY(!QFile::exists(folder().config()));

        newBox->setText(QStringLiteral("lib pw"));
        newBox2->setText(QStringLiteral("lib pw"));
        ok->click();
        // Success adds no message, keeps the dialog open and keeps the typed boxes; the value
        // under Base/libp is stored as a hash.
        QCOMPARE(prompter.shown.size(), 3); // success shows nothing
        QVERIFY(dialog.isVisible());
        QCOMPARE(newBox->text(), QStringLiteral("lib pw"));
        QVERIFY(lq::LibraryPassword(folder()).matches(QStringLiteral("lib pw")));
        const QString stored = lq::ini::readEncryptedString(folder().config(), QStringLiteral("Base"),
                                                            QStringLiteral("libp"), {});
        QVERIFY(lq::password::isHash(stored));

        // Pressing again untouched: the old box (empty) no longer matches.
        ok->click();
        QVERIFY(prompter.lastIs(Kind::Error, QStringLiteral("密码不正确，请重新输入。")));
        QVERIFY(lq::LibraryPassword(folder()).matches(QStringLiteral("lib pw")));

        // Neither Esc nor Enter does anything to the dialog.
        QTest::keyClick(oldBox, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        const int shown = prompter.shown.size();
        QTest::keyClick(oldBox, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(prompter.shown.size(), shown);

        // Only Cancel closes the dialog.
        child<QPushButton>(&dialog, "btnCancel")->click();
        QVERIFY(!dialog.isVisible());
    }

    // A directory named Config.ini makes the write fail; the empty old box and matching new boxes
    // pass every check, so the single message is the Report, and the dialog stays open.
    void dialogReportsAFailedWrite()
    {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Config.ini")));
        ScriptedPrompter prompter;
        lq::PasswordDialog dialog(folder(), prompter);
        dialog.show();
        child<QLineEdit>(&dialog, "edtNewPassword")->setText(QStringLiteral("n"));
        child<QLineEdit>(&dialog, "edtNewPassword2")->setText(QStringLiteral("n"));
        child<QPushButton>(&dialog, "btnOK")->click();
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown[0].kind, Kind::Report);
        QVERIFY(prompter.shown[0].text.startsWith(QStringLiteral("Unable to write to ")));
        QVERIFY(dialog.isVisible());
    }

    // The security group's button and PasswordDialog::run both open a modal dialog that changes
    // the same library password, so the second change must give "first" as the old password.
    void bothEntryPointsChangeTheSamePassword()
    {
        ScriptedPrompter prompter;
        lq::SecurityGroup group(folder(), prompter);
        QCOMPARE(group.objectName(), QStringLiteral("grp7"));
        QCOMPARE(group.title(), QStringLiteral("安全设置"));
        auto* btn4 = child<QPushButton>(&group, "btn4");
        QCOMPARE(btn4->text(), QStringLiteral("设置软件锁定密码"));
        QCOMPARE(btn4->geometry(), QRect(16, 64, 105, 25));

        // Through "设置软件锁定密码": the designed caption; set "first".
        QStringList captions;
        // Schedules a zero-delay timer before the call that opens the modal dialog; it fires
        // inside the dialog's own event loop, where activeModalWidget is that dialog. The
        // passwords are captured by copy because the timer runs after answerDialog returns, while
        // captions stays in scope until the test ends.
        auto answerDialog = [&](const QString& oldPw, const QString& newPw) {
            QTimer::singleShot(0, [&, oldPw, newPw] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                captions << dialog->windowTitle();
                child<QLineEdit>(dialog, "edtOldPassword")->setText(oldPw);
                child<QLineEdit>(dialog, "edtNewPassword")->setText(newPw);
                child<QLineEdit>(dialog, "edtNewPassword2")->setText(newPw);
                child<QPushButton>(dialog, "btnOK")->click();
                // OK leaves the dialog open on success, so close is what ends the modal loop and
                // lets the blocking call return.
                dialog->close();
            });
        };
        answerDialog(QString(), QStringLiteral("first"));
        btn4->click();
        QVERIFY(prompter.shown.isEmpty());
        QVERIFY(lq::LibraryPassword(folder()).matches(QStringLiteral("first")));

        // Through the library tab's helper: its own caption, and "first" is the old password.
        answerDialog(QStringLiteral("first"), QStringLiteral("second"));
        // The caption passed here becomes the window title, while the button path keeps the
        // designed title "frmPasswordSet".
        lq::PasswordDialog::run(&group, lq::PasswordDialog::kLibraryCaption, folder(), prompter);
        QVERIFY(prompter.shown.isEmpty());
        QVERIFY(lq::LibraryPassword(folder()).matches(QStringLiteral("second")));
        QCOMPARE(captions, (QStringList{QStringLiteral("frmPasswordSet"), QStringLiteral("设置音频库密码")}));
        // Both dialogs were closed, so no modal widget is left.
        QVERIFY(!QApplication::activeModalWidget());
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot; the moc
// include is required because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(UsersGuiTest)
#include "tst_users_gui.moc"
