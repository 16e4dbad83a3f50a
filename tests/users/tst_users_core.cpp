/*
 * Tests the user-account and library-password code against a scratch program folder, one fresh
 * temporary directory per test, so the user file and config file written by one test never reach
 * the next. The hash tests check the "$pbkdf2-sha256$iterations$salt$hash" text form and the
 * verify and upgrade rules, including the plain-text fallback. The account tests drive
 * UserAccounts::save with a ScriptedPrompter that records each message instead of showing it, then
 * read the enciphered UserList record back to check its exact lines. The library-password tests
 * drive LibraryPassword::change and check its outcome, the single message and that a refused
 * change leaves the config bytes untouched.
 */
#include "platform/core/Error.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedPrompter.h"
#include "users/core/LibraryPassword.h"
#include "users/core/PasswordHash.h"
#include "users/core/UserAccounts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using lq::LibraryPassword;
using lq::UserAccounts;
using lq::UserDraft;
using lq::UserEditMode;
using lq::test::fileBytes;
using lq::test::ScriptedPrompter;
using Kind = ScriptedPrompter::Kind;

namespace {

// Builds a run of n '0' characters for padding rights strings; for example "1010" + zeros(46) is
// the full 50-character rights field with ticks one and three set.
QString zeros(int n)
{
    return QString(n, u'0');
}

} // namespace

// Each private slot is one test. QtTest calls init before and cleanup after every slot, so the
// helper paths below always point into that slot's own empty folder.
class UsersCoreTest : public QObject
{
    Q_OBJECT

private:
    // Owned by the test object: created in init and deleted in cleanup. The path helpers
    // dereference it, so they may only run while a test slot is running.
    QTemporaryDir* m_dir = nullptr;
    // Rebuilt from the current directory on every call, so userDat() and config() follow whichever
    // temporary folder init made last.
    lq::ProgramFolder folder() const { return lq::ProgramFolder(m_dir->path()); }
    QString userDat() const { return folder().userDat(); }
    QString config() const { return folder().config(); }
    // Reads and deciphers the UserList value under the given key. An absent key yields the empty
    // default, which the tests use to mean no record is stored under that key.
    QString storedRecord(const QString& key) const
    {
        return lq::ini::readEncryptedString(userDat(), QStringLiteral("UserList"), key, QString());
    }
    // Fills a UserDraft the way the editor would. The ticks default to four unticked rights.
    // Source is the name of the row being edited, which only matters in Changing mode.
    static UserDraft draft(const QString& name, const QString& password, int group,
                           QList<bool> ticks = {false, false, false, false}, const QString& source = {})
    {
        UserDraft d;
        d.nameText = name;
        d.password = password;
        d.groupIndex = group;
        d.ticks = ticks;
        d.sourceName = source;
        return d;
    }

private slots:
    void init()
    {
        // A new QTemporaryDir per test gives the slot an empty folder with no user or config file
        // yet.
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        // Deleting the QTemporaryDir removes the folder and everything the test wrote into it.
        // Resetting the pointer keeps a stray helper call from reaching a freed directory.
        delete m_dir;
        m_dir = nullptr;
    }

    // --- password hashes ---

    void hashMatchesPublishedPbkdf2Vector()
    {
        // PBKDF2-HMAC-SHA256, P = "passwd", S = "salt", c = 1 (RFC 7914, section 11), first 32 bytes.
        const QString h = lq::password::hashWithSalt(QStringLiteral("passwd"), "salt", 1);
        // The hash text starts with '$', so splitting gives five parts: an empty one, the scheme,
        // the iteration count, the salt and the hash.
        const QStringList parts = h.split(u'$');
        QCOMPARE(parts.size(), 5);
        QCOMPARE(parts[1], QStringLiteral("pbkdf2-sha256"));
        QCOMPARE(parts[2], QStringLiteral("1"));
        // Only the derived-key part is checked against the known 32-byte vector. It is base64 in
        // the text, so it is decoded and compared as hex.
        QCOMPARE(QByteArray::fromBase64(parts[4].toLatin1()).toHex(),
                 QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
    }

    void hashVerifiesOnlyTheSamePassword()
    {
        // A password with non-ASCII characters checks that hashing and verifying agree on the same
        // Unicode text.
        const QString h = lq::password::hash(QStringLiteral("Secret 密码"));
        // The default hash always writes the scheme name and 600000 iterations as its prefix.
        QVERIFY(h.startsWith(QStringLiteral("$pbkdf2-sha256$600000$")));
        QVERIFY(lq::password::isHash(h));
        QVERIFY(lq::password::verify(h, QStringLiteral("Secret 密码")));
        QVERIFY(!lq::password::verify(h, QStringLiteral("secret 密码")));
        QVERIFY(!lq::password::verify(h, QStringLiteral("Secret 密码 ")));
        // An empty typed password must fail against a real hash, even though empty is accepted
        // where nothing is stored.
        QVERIFY(!lq::password::verify(h, QString()));
        // Because isHash(h) is true, verify must hash the typed text. It never compares it
        // literally with the stored string.
        QVERIFY(!lq::password::verify(h, h)); // the stored text itself is not the password
        // Fresh salt every time.
        QVERIFY(lq::password::hash(QStringLiteral("x")) != lq::password::hash(QStringLiteral("x")));
        // The text carries no base64 padding and no line breaks. The value sits inside a CR LF
        // separated record, and the "padded" row below shows that a trailing '=' stops it from
        // counting as a hash.
        QVERIFY(!h.contains(u'=') && !h.contains(u'\r') && !h.contains(u'\n'));
    }

    // Each row is a near miss of a valid hash. It reuses the salt and hash parts of a real hash of
    // "p" made with a 16-byte salt and 1000 iterations, so only the marked detail differs.
    void plainValuesAreNotTakenForHashes_data()
    {
        QTest::addColumn<QString>("stored");
        const QString good = lq::password::hashWithSalt(QStringLiteral("p"), QByteArray(16, 'a'), 1000);
        const QStringList parts = good.split(u'$');
        QTest::newRow("plain") << QStringLiteral("secret");
        QTest::newRow("prefix only") << QStringLiteral("$pbkdf2-sha256$");
        // Swapping the scheme name keeps every other part valid, so only the scheme check can
        // reject this row.
        QTest::newRow("other scheme")
            << QString(good).replace(QStringLiteral("sha256"), QStringLiteral("sha1"));
        QTest::newRow("no iterations") << QStringLiteral("$pbkdf2-sha256$$%1$%2").arg(parts[3], parts[4]);
        // The count still reads as 1000, but a leading zero alone makes the text not a hash.
        QTest::newRow("leading zero") << QStringLiteral("$pbkdf2-sha256$01000$%1$%2").arg(parts[3], parts[4]);
        // An iteration count this large is refused as a hash rather than being run.
        QTest::newRow("too many iterations")
            << QStringLiteral("$pbkdf2-sha256$999999999$%1$%2").arg(parts[3], parts[4]);
        // The hash part is cut to its first 20 characters, so the key length no longer matches.
        QTest::newRow("short hash")
            << QStringLiteral("$pbkdf2-sha256$1000$%1$%2").arg(parts[3], parts[4].left(20));
        QTest::newRow("padded") << good + u'=';
        QTest::newRow("extra field") << good + QStringLiteral("$x");
    }
    void plainValuesAreNotTakenForHashes()
    {
        QFETCH(QString, stored);
        // None of the rows is a hash, so verify falls back to exact comparison. The row equals
        // itself, and "p" never matches, even on rows built from the real hash of "p".
        QVERIFY(!lq::password::isHash(stored));
        // A value stored as plain text verifies by exact comparison.
        QVERIFY(lq::password::verify(stored, stored));
        QVERIFY(!lq::password::verify(stored, QStringLiteral("p")));
    }

    void upgradedKeepsHashesAndEmptyAndHashesPlain()
    {
        // A value already in hash form is returned unchanged, with no new salt.
        const QString h = lq::password::hash(QStringLiteral("a"));
        QCOMPARE(lq::password::upgraded(h), h);
        // An empty stored password stays empty instead of becoming a hash of the empty string.
        QCOMPARE(lq::password::upgraded(QString()), QString());
        const QString up = lq::password::upgraded(QStringLiteral("old"));
        QVERIFY(lq::password::isHash(up));
        QVERIFY(lq::password::verify(up, QStringLiteral("old")));
        // An empty typed password is stored as an empty field, which the empty-password record
        // test relies on.
        QCOMPARE(lq::password::storedFormOf(QString()), QString());
        // A typed password shaped like a hash is still hashed, never stored as it is.
        const QString typed = lq::password::storedFormOf(h);
        // The typed hash text gets its own salt and hash, and verifying with that text as the
        // password succeeds.
        QVERIFY(typed != h);
        QVERIFY(lq::password::verify(typed, h));
    }

    // --- user records ---

    void recordHasFourCrLfLinesAndFiftyRights()
    {
        // The prompter keeps every message in shown. An empty list after save means it succeeded
        // with no warning or question.
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        // Group index 0 with ticks one and three, to check how each draft field lands in the
        // stored record.
        QVERIFY(accounts.save(
            UserEditMode::Adding,
            draft(QStringLiteral("alice"), QStringLiteral("pw"), 0, {true, false, true, false}), prompter));
        QVERIFY(prompter.shown.isEmpty());
        const QString text = storedRecord(QStringLiteral("alice"));
        // The record ends with CR LF, so splitting four fields gives five pieces, the last one
        // empty.
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("alice"));
        QVERIFY(lq::password::isHash(lines[1]));
        QVERIFY(lq::password::verify(lines[1], QStringLiteral("pw")));
        // The group is stored as its number, index 0 becoming "1".
        QCOMPARE(lines[2], QStringLiteral("1"));
        QCOMPARE(lines[3], QStringLiteral("1010") + zeros(46));
        QCOMPARE(lines[3].size(), 50);
        QCOMPARE(lines[4], QString()); // the last field ends with CR LF too
        // The plain key stays readable in the file, the value is enciphered.
        QVERIFY(!lq::ini::readString(userDat(), QStringLiteral("UserList"), QStringLiteral("alice"), {})
                     .contains(QStringLiteral("alice")));
    }

    void rightsTextAndTicks()
    {
        // An empty tick list still gives all 50 positions, each "0".
        QCOMPARE(UserAccounts::rightsText({}), zeros(50));
        QCOMPARE(UserAccounts::rightsText({false, true, false, true}), QStringLiteral("0101") + zeros(46));
        // A rights string shorter than the tick count leaves the missing ticks false: "01" with 4
        // ticks gives false, true, false, false.
        QCOMPARE(UserAccounts::ticksFromRights(QStringLiteral("01"), 4),
                 (QList<bool>{false, true, false, false}));
        // Only '1' sets a tick, so the 'x' in "1x11" reads as false.
        QCOMPARE(UserAccounts::ticksFromRights(QStringLiteral("1x11"), 4),
                 (QList<bool>{true, false, true, true}));
        // Only the first 50 characters count.
        const QList<bool> many = UserAccounts::ticksFromRights(QString(60, u'1'), 52);
        QCOMPARE(many.count(true), 50);
        QVERIFY(!many[50] && !many[51]);
    }

    void groupIndexOfNumbers()
    {
        // The stored number is one above the index: "1" gives 0, "2" gives 1, and any other
        // number, including 0 and negatives, gives -1.
        QCOMPARE(UserAccounts::groupIndexOf(QStringLiteral("1")), 0);
        QCOMPARE(UserAccounts::groupIndexOf(QStringLiteral("2")), 1);
        QCOMPARE(UserAccounts::groupIndexOf(QStringLiteral("3")), -1);
        QCOMPARE(UserAccounts::groupIndexOf(QStringLiteral("0")), -1);
        QCOMPARE(UserAccounts::groupIndexOf(QStringLiteral("-1")), -1);
        // Text that is not an integer is not mapped to -1. It raises lq::Error with the exact
        // conversion message checked below.
        try {
            UserAccounts::groupIndexOf(QStringLiteral("x1"));
            QFAIL("no conversion error");
        } catch (const lq::Error& e) {
            QCOMPARE(e.message(), QStringLiteral("'x1' is not a valid integer value"));
        }
    }

    void addingANameDifferingOnlyInCaseIsRefused()
    {
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        // The first save stores the name as typed. The second differs only in ASCII case and must
        // be refused.
        QVERIFY(accounts.save(UserEditMode::Adding, draft(QStringLiteral("Alice"), QStringLiteral("a"), 0),
                              prompter));
        const QByteArray before = fileBytes(userDat());
        QVERIFY(!accounts.save(UserEditMode::Adding, draft(QStringLiteral("aLICE"), QStringLiteral("b"), 1),
                               prompter));
        QVERIFY(prompter.lastIs(Kind::Warning, QStringLiteral("该用户名已存在，请重新填写")));
        // The refusal writes nothing: the file bytes match the snapshot taken before, and the
        // first account's password still verifies through a lowercase lookup.
        QCOMPARE(fileBytes(userDat()), before);
        QVERIFY(accounts.verifyPassword(QStringLiteral("alice"), QStringLiteral("a")));
    }

    // Same is the key match the file uses, where ASCII case and surrounding blanks do not count.
    // Alike is the wider check used when adding. Cyrillic case, the long s and full-width letters
    // are alike but not the same.
    void namesMatchByTheStoresRule_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("alike");
        QTest::newRow("ASCII case") << "Admin" << "aDMIN" << true << true;
        QTest::newRow("blanks") << "bob" << " bob\t" << true << true;
        QTest::newRow("Chinese") << "张三" << "张三" << true << true;
        QTest::newRow("Cyrillic case") << "Дима" << "дима" << false << true;
        QTest::newRow("long s") << "secretary" << "ſecretary" << false << true;
        QTest::newRow("full width") << "admin" << "ａｄｍｉｎ" << false << true;
        QTest::newRow("other name") << "bob" << "rob" << false << false;
    }
    void namesMatchByTheStoresRule()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, same);
        QFETCH(bool, alike);
        QCOMPARE(UserAccounts::sameName(stored, asked), same);
        QCOMPARE(UserAccounts::alikeNames(stored, asked), alike);
        // The rule is the store's: the record is found under the other name exactly when the
        // file reads it under that key, and it is named as the file spells it.
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        // Saving the stored spelling first lets the test look it up under the asked spelling.
        QVERIFY(accounts.save(UserEditMode::Adding, draft(stored, QStringLiteral("pw"), 1), prompter));
        // find must agree with sameName, so a name that is only alike is not found.
        const auto found = accounts.find(asked);
        QCOMPARE(bool(found), same);
        // Reading the file directly under the trimmed asked name gives a record exactly when
        // sameName says so, so find and the store use one rule.
        QCOMPARE(storedRecord(UserAccounts::trimName(asked)).isEmpty(), !same);
        // When found, the name comes back as the file spells it, not as it was asked.
        if (found)
            QCOMPARE(found->name, stored);
    }

    // Each pair is alike but not the same, so the store would keep two keys, and adding must still
    // refuse the second.
    void addingANameAlikeToAnotherIsRefused_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("added");
        QTest::newRow("Cyrillic case") << "Дима" << "дима";
        QTest::newRow("long s") << "secretary" << "ſecretary";
        QTest::newRow("full width") << "admin" << "ａｄｍｉｎ";
    }
    void addingANameAlikeToAnotherIsRefused()
    {
        QFETCH(QString, existing);
        QFETCH(QString, added);
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        QVERIFY(accounts.save(UserEditMode::Adding, draft(existing, QStringLiteral("a"), 0), prompter));
        const QByteArray before = fileBytes(userDat());
        QVERIFY(!accounts.save(UserEditMode::Adding, draft(added, QStringLiteral("b"), 1), prompter));
        QVERIFY(prompter.lastIs(Kind::Warning, QStringLiteral("该用户名已存在，请重新填写")));
        // Renaming another account to it is refused too.
        QVERIFY(accounts.save(UserEditMode::Adding, draft(QStringLiteral("zed"), QStringLiteral("z"), 1), prompter));
        const QByteArray withZed = fileBytes(userDat());
        // Changing the second account to a name alike to the first is refused, and the file keeps
        // the bytes it had after the second account was added.
        QVERIFY(!accounts.save(UserEditMode::Changing, draft(added, QString(), 1, {}, QStringLiteral("zed")),
                               prompter));
        QCOMPARE(fileBytes(userDat()), withZed);
        // The two snapshots differ, which shows that the second account was really written before
        // the refused rename.
        QVERIFY(before != withZed);
    }

    void alikeAccountsAlreadyStoredStayApart()
    {
        // Written by hand into the file: each name reaches its own record only.
        for (const auto& [name, pw] : {std::pair{QStringLiteral("Дима"), QStringLiteral("big")},
                                       std::pair{QStringLiteral("дима"), QStringLiteral("small")}}) {
            // Records are written straight into the file, skipping save and its alike check. A
            // fixed 16-byte salt and 1000 iterations keep the hashing cheap.
            lq::UserRecord r{name, lq::password::hashWithSalt(pw, QByteArray(16, 's'), 1000), QStringLiteral("2"),
                             zeros(50)};
            lq::ini::writeEncryptedString(userDat(), QStringLiteral("UserList"), name, UserAccounts::recordText(r));
        }
        UserAccounts accounts(folder());
        // Both records list, and each spelling reaches only its own password.
        QCOMPARE(accounts.list().size(), 2);
        QVERIFY(accounts.verifyPassword(QStringLiteral("дима"), QStringLiteral("small")));
        QVERIFY(accounts.verifyPassword(QStringLiteral("Дима"), QStringLiteral("big")));
        QVERIFY(!accounts.verifyPassword(QStringLiteral("дима"), QStringLiteral("big")));
        QCOMPARE(accounts.find(QStringLiteral("дима"))->name, QStringLiteral("дима"));
    }

    void changingUnderAnExistingNameReplacesWithoutQuestion()
    {
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        QVERIFY(accounts.save(UserEditMode::Adding, draft(QStringLiteral("bob"), QStringLiteral("a"), 0),
                              prompter));
        // Changing to a name that is the same apart from ASCII case overwrites the edited record
        // without asking. No message is shown, and one account remains.
        QVERIFY(accounts.save(UserEditMode::Changing,
                              draft(QStringLiteral("BOB"), QStringLiteral("b"), 1, {}, QStringLiteral("bob")),
                              prompter));
        QVERIFY(prompter.shown.isEmpty());
        const auto users = accounts.list();
        QCOMPARE(users.size(), 1);
        // Group index 1 is stored as "2", and the new password replaces the old one.
        QCOMPARE(users[0].name, QStringLiteral("bob")); // the key keeps its spelling in the file
        QCOMPARE(users[0].groupNumber, QStringLiteral("2"));
        QVERIFY(accounts.verifyPassword(QStringLiteral("bob"), QStringLiteral("b")));
    }

    void blanksAroundNamesAreRemoved()
    {
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        // The blanks, the tab and the trailing \x01 around the name are stripped before saving. A
        // control character inside a name is refused elsewhere.
        QVERIFY(accounts.save(UserEditMode::Adding,
                              draft(QStringLiteral(" \t carol  \x01"), QStringLiteral(" p "), 0), prompter));
        const auto users = accounts.list();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users[0].name, QStringLiteral("carol"));
        // The trimmed name is also the first line of the stored record.
        QVERIFY(storedRecord(QStringLiteral("carol")).startsWith(QStringLiteral("carol\r\n")));
        // The password is kept as typed: its blanks count.
        QVERIFY(accounts.verifyPassword(QStringLiteral("carol"), QStringLiteral(" p ")));
        QVERIFY(!accounts.verifyPassword(QStringLiteral("carol"), QStringLiteral("p")));
        // Blanks around an existing name still find it.
        QVERIFY(
            !accounts.save(UserEditMode::Adding, draft(QStringLiteral("  CAROL "), QString(), 0), prompter));
        // The padded, different-case name trims to an existing name, so adding it is refused with
        // the duplicate warning.
        QVERIFY(prompter.lastIs(Kind::Warning, QStringLiteral("该用户名已存在，请重新填写")));
    }

    void blankNameIsRefusedBeforeTheGroup()
    {
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        // With the name blank and no group chosen, only the name warning appears, so the name is
        // checked before the group.
        QVERIFY(!accounts.save(UserEditMode::Adding, draft(QStringLiteral("   "), QStringLiteral("p"), -1),
                               prompter));
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY(prompter.lastIs(Kind::Warning, QStringLiteral("用户名不能为空，请重新填写")));
        // Once the name is valid, a missing group (index -1) is refused with its own warning.
        QVERIFY(!accounts.save(UserEditMode::Adding, draft(QStringLiteral("dave"), QStringLiteral("p"), -1),
                               prompter));
        QVERIFY(prompter.lastIs(Kind::Warning, QStringLiteral("组别不能为空")));
        // Neither refusal creates the user file.
        QVERIFY(!QFile::exists(userDat()));
    }

    void emptyPasswordIsAccepted()
    {
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        // An empty password box while adding is the empty password, saved without any warning.
        QVERIFY(accounts.save(UserEditMode::Adding, draft(QStringLiteral("eve"), QString(), 1), prompter));
        QVERIFY(prompter.shown.isEmpty());
        // The stored password field is empty, not a hash. The record has four CR LF ended lines:
        // name, empty password, group "2" and 50 zeros.
        QCOMPARE(storedRecord(QStringLiteral("eve")),
                 QStringLiteral("eve\r\n\r\n2\r\n") + zeros(50) + "\r\n");
        QVERIFY(accounts.verifyPassword(QStringLiteral("eve"), QString()));
        // A single blank is not the empty password, since passwords are never trimmed.
        QVERIFY(!accounts.verifyPassword(QStringLiteral("eve"), QStringLiteral(" ")));
    }

    void changingTheNameStoresASecondRecord()
    {
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        QVERIFY(accounts.save(UserEditMode::Adding, draft(QStringLiteral("frank"), QStringLiteral("fp"), 0),
                              prompter));
        // Empty password box while changing: the edited user's password goes with the record.
        QVERIFY(accounts.save(
            UserEditMode::Changing,
            draft(QStringLiteral("frank2"), QString(), 1, {false, true}, QStringLiteral("frank")), prompter));
        const auto users = accounts.list();
        // The list follows file order, so the new record comes second. Its group index 1 becomes
        // "2" and its two ticks become "01" padded to 50.
        QCOMPARE(users.size(), 2);
        QCOMPARE(users[0].name, QStringLiteral("frank"));
        QCOMPARE(users[1].name, QStringLiteral("frank2"));
        QCOMPARE(users[1].groupNumber, QStringLiteral("2"));
        QCOMPARE(users[1].rights, QStringLiteral("01") + zeros(48));
        // Both accounts verify with the source account's password.
        QVERIFY(accounts.verifyPassword(QStringLiteral("frank"), QStringLiteral("fp")));
        QVERIFY(accounts.verifyPassword(QStringLiteral("frank2"), QStringLiteral("fp")));
    }

    void changingWithEmptyBoxKeepsAndTypedPasswordReplaces()
    {
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        QVERIFY(accounts.save(UserEditMode::Adding, draft(QStringLiteral("gina"), QStringLiteral("one"), 0),
                              prompter));
        // The stored text is captured so the next save can be checked to leave it byte for byte.
        const QString stored = accounts.find(QStringLiteral("gina"))->storedPassword;
        QVERIFY(accounts.save(UserEditMode::Changing,
                              draft(QStringLiteral("gina"), QString(), 1, {}, QStringLiteral("gina")),
                              prompter));
        QCOMPARE(accounts.find(QStringLiteral("gina"))->storedPassword, stored); // not even re-hashed
        // The same edit still applies the other fields, here moving the account to group "2".
        QCOMPARE(accounts.find(QStringLiteral("gina"))->groupNumber, QStringLiteral("2"));
        // A typed password in Changing mode replaces the stored one, and the old one stops
        // verifying.
        QVERIFY(accounts.save(
            UserEditMode::Changing,
            draft(QStringLiteral("gina"), QStringLiteral("two"), 1, {}, QStringLiteral("gina")), prompter));
        QVERIFY(accounts.verifyPassword(QStringLiteral("gina"), QStringLiteral("two")));
        QVERIFY(!accounts.verifyPassword(QStringLiteral("gina"), QStringLiteral("one")));
        // While adding, an empty box is the empty password, whatever row filled the editor.
        QVERIFY(accounts.save(UserEditMode::Adding,
                              draft(QStringLiteral("hank"), QString(), 0, {}, QStringLiteral("gina")),
                              prompter));
        QVERIFY(accounts.verifyPassword(QStringLiteral("hank"), QString()));
    }

    void aPlainTextPasswordVerifiesAndIsHashedAtTheNextChange()
    {
        // A record with a plain-text password, written directly the way older data may hold it.
        const QString old = QStringLiteral("ivy\r\nplain Pw\r\n2\r\n0100") + zeros(46) + "\r\n";
        lq::ini::writeEncryptedString(userDat(), QStringLiteral("UserList"), QStringLiteral("ivy"), old);
        UserAccounts accounts(folder());
        // A plain stored password verifies by exact comparison, so case counts.
        QVERIFY(accounts.verifyPassword(QStringLiteral("ivy"), QStringLiteral("plain Pw")));
        QVERIFY(!accounts.verifyPassword(QStringLiteral("ivy"), QStringLiteral("plain pw")));
        const auto users = accounts.list();
        QCOMPARE(users.size(), 1);
        // Rights are read back as stored.
        QCOMPARE(users[0].rights, QStringLiteral("0100") + zeros(46));

        ScriptedPrompter prompter;
        // Changing with an empty box keeps the password, but a plain one is hashed on the way. The
        // new ticks give rights "011" padded to 50.
        QVERIFY(accounts.save(
            UserEditMode::Changing,
            draft(QStringLiteral("ivy"), QString(), 1, {false, true, true}, QStringLiteral("ivy")),
            prompter));
        const QString upgraded = accounts.find(QStringLiteral("ivy"))->storedPassword;
        QVERIFY(lq::password::isHash(upgraded));
        // After the change the deciphered record no longer contains the plain password, yet it
        // still verifies.
        QVERIFY(!storedRecord(QStringLiteral("ivy")).contains(QStringLiteral("plain Pw")));
        QVERIFY(accounts.verifyPassword(QStringLiteral("ivy"), QStringLiteral("plain Pw")));
        QCOMPARE(accounts.find(QStringLiteral("ivy"))->rights, QStringLiteral("011") + zeros(47));
    }

    // Rows hold names that the INI line format cannot keep as keys: '=' anywhere, ';' or '[' at
    // the start (even after blanks, which are trimmed first) and control characters inside the
    // name.
    void namesTheIniFormatCannotHoldAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("equals") << QStringLiteral("a=b");
        QTest::newRow("equals at end") << QStringLiteral("ab=");
        QTest::newRow("comment") << QStringLiteral(";ab");
        QTest::newRow("comment after blanks") << QStringLiteral("  ;ab");
        QTest::newRow("section") << QStringLiteral("[ab]");
        QTest::newRow("tab inside") << QStringLiteral("a\tb");
        QTest::newRow("line feed inside") << QStringLiteral("a\nb");
        QTest::newRow("carriage return inside") << QStringLiteral("a\rb");
        QTest::newRow("delete") << QStringLiteral("a\x7f b");
        QTest::newRow("C1 control") << QStringLiteral("a\u0085b");
    }
    void namesTheIniFormatCannotHoldAreRefused()
    {
        QFETCH(QString, name);
        // Seeds the user file with an unrelated entry, so the byte comparison checks that an
        // existing file is left untouched.
        lq::ini::writeString(userDat(), QStringLiteral("admin"), QStringLiteral("lib"), QStringLiteral("x"));
        const QByteArray before = fileBytes(userDat());
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        // Both modes refuse the name. In Changing mode the group is also missing, yet only the
        // name warning is shown, so the name check runs first there too.
        QVERIFY(!accounts.save(UserEditMode::Adding, draft(name, QStringLiteral("p"), 0), prompter));
        QVERIFY(!accounts.save(UserEditMode::Changing, draft(name, QStringLiteral("p"), -1), prompter));
        // Exactly one warning per refused save, both with the same text.
        QCOMPARE(prompter.shown.size(), 2);
        for (const auto& shown : prompter.shown) {
            QCOMPARE(shown.kind, Kind::Warning);
            QCOMPARE(shown.text, QStringLiteral("用户名不能包含“=”，不能以“;”或“[”开头，也不能包含控制字符"));
        }
        QCOMPARE(fileBytes(userDat()), before);
    }

    // Rows hold names that are valid as keys: ';' and '[' matter only at the start, and inner
    // blanks, Chinese text and quotes are kept.
    void namesTheIniFormatCanHoldAreKept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("semicolon inside") << QStringLiteral("a;b");
        QTest::newRow("brackets inside") << QStringLiteral("a[b]");
        QTest::newRow("blank inside") << QStringLiteral("a b");
        QTest::newRow("chinese") << QStringLiteral("张三");
        QTest::newRow("quotes") << QStringLiteral("\"q\"");
    }
    void namesTheIniFormatCanHoldAreKept()
    {
        QFETCH(QString, name);
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        // Each name must save, list back unchanged and verify its password.
        QVERIFY(accounts.save(UserEditMode::Adding, draft(name, QStringLiteral("p"), 0), prompter));
        const auto users = accounts.list();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users[0].name, name);
        QVERIFY(accounts.verifyPassword(name, QStringLiteral("p")));
    }

    void listSkipsUnreadableRecordsInFileOrder()
    {
        const QString section = QStringLiteral("UserList");
        // The first record has only the rights "1" yet is listed. A rights field shorter than 50
        // is accepted.
        lq::ini::writeEncryptedString(userDat(), section, QStringLiteral("zed"),
                                      QStringLiteral("zed\r\n\r\n1\r\n1\r\n"));
        // A record with only three lines is not a user and is skipped.
        lq::ini::writeEncryptedString(userDat(), section, QStringLiteral("three"),
                                      QStringLiteral("three\r\np\r\n1\r\n"));
        // An empty value and a value stored without enciphering are both skipped, not reported as
        // errors.
        lq::ini::writeString(userDat(), section, QStringLiteral("empty"), QString());
        lq::ini::writeString(userDat(), section, QStringLiteral("typed"), QStringLiteral("not enciphered"));
        // A record without the last line end still has four lines.
        lq::ini::writeEncryptedString(userDat(), section, QStringLiteral("amy"),
                                      QStringLiteral("other\r\np\r\n7\r\n0001"));
        UserAccounts accounts(folder());
        const auto users = accounts.list();
        QCOMPARE(users.size(), 2);
        QCOMPARE(users[0].name, QStringLiteral("zed"));
        // Group "1" gets the first group name. The number 7 still gets a name, not an error.
        QCOMPARE(users[0].groupName(), QStringLiteral("管理员"));
        QCOMPARE(users[1].name, QStringLiteral("amy")); // the key, not the name inside the record
        QCOMPARE(users[1].groupNumber, QStringLiteral("7"));
        QCOMPARE(users[1].groupName(), QStringLiteral("普通用户"));
        // Rights are returned as stored, not padded to 50.
        QCOMPARE(users[1].rights, QStringLiteral("0001"));
    }

    void removeDeletesTheKeyWhateverItsCase()
    {
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        QVERIFY(accounts.save(UserEditMode::Adding, draft(QStringLiteral("Kim"), QStringLiteral("p"), 0),
                              prompter));
        QVERIFY(accounts.save(UserEditMode::Adding, draft(QStringLiteral("lee"), QStringLiteral("p"), 0),
                              prompter));
        // Removing by the lowercase spelling deletes the key saved with a capital letter, by the
        // same key rule that find uses.
        accounts.remove(QStringLiteral("kim"));
        const auto users = accounts.list();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users[0].name, QStringLiteral("lee"));
        accounts.remove(QStringLiteral("nobody")); // no failure
    }

    void failedWriteRaisesTheStoreError()
    {
        // A folder in place of the file: no user can write it, root included.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("user.dat")));
        ScriptedPrompter prompter;
        UserAccounts accounts(folder());
        try {
            // A write failure is not turned into a false return or a message. save throws
            // lq::Error with the store's message.
            accounts.save(UserEditMode::Adding, draft(QStringLiteral("max"), QStringLiteral("p"), 0),
                          prompter);
            QFAIL("no error raised");
        } catch (const lq::Error& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Unable to write to ")), qPrintable(e.message()));
        }
    }

    // --- library password ---

    void firstUseWithoutStoredPassword()
    {
        ScriptedPrompter prompter;
        LibraryPassword lib(folder());
        // With no config file, the empty password matches.
        QVERIFY(lib.matches(QString()));
        // A single blank is not the empty old password. The change is refused with an error, and
        // the config file is still not created.
        QCOMPARE(lib.change(QStringLiteral(" "), QStringLiteral("n"), QStringLiteral("n"), prompter),
                 LibraryPassword::Outcome::WrongOldPassword);
        QVERIFY(prompter.lastIs(Kind::Error, QStringLiteral("密码不正确，请重新输入。")));
        QVERIFY(!QFile::exists(config()));
        // From no stored password, the empty old password is accepted and the new one is stored
        // hashed.
        QCOMPARE(lib.change(QString(), QStringLiteral("n"), QStringLiteral("n"), prompter),
                 LibraryPassword::Outcome::Changed);
        const QString stored =
            lq::ini::readEncryptedString(config(), QStringLiteral("Base"), QStringLiteral("libp"), {});
        QVERIFY(lq::password::isHash(stored));
        QVERIFY(lib.matches(QStringLiteral("n")));
        QVERIFY(!lib.matches(QString()));
        // An empty stored value is the empty password as well.
        lq::ini::writeString(config(), QStringLiteral("Base"), QStringLiteral("libp"), QString());
        QVERIFY(lib.matches(QString()));
    }

    // Rows fix the order of the checks: wrong old password first, then new and repeat differing,
    // then an empty new password. Each row has one outcome, one message kind and one text.
    void checksRunInOrder_data()
    {
        QTest::addColumn<QString>("oldPw");
        QTest::addColumn<QString>("newPw");
        QTest::addColumn<QString>("newPw2");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const QString wrong = QStringLiteral("密码不正确，请重新输入。");
        const QString differ = QStringLiteral("新密码不一致。");
        const QString empty = QStringLiteral("新密码不能为空。");
        using O = LibraryPassword::Outcome;
        QTest::newRow("wrong old before differing new")
            << QStringLiteral("x") << QStringLiteral("a") << QStringLiteral("b") << int(O::WrongOldPassword)
            << int(Kind::Error) << wrong;
        // The old password with a trailing blank is wrong, because it is compared untrimmed.
        QTest::newRow("wrong old before empty new")
            << QStringLiteral("old ") << QStringLiteral("") << QStringLiteral("") << int(O::WrongOldPassword)
            << int(Kind::Error) << wrong;
        QTest::newRow("differing before empty")
            << QStringLiteral("old") << QStringLiteral("") << QStringLiteral("a")
            << int(O::NewPasswordsDiffer) << int(Kind::Warning) << differ;
        QTest::newRow("case counts in the repeat")
            << QStringLiteral("old") << QStringLiteral("A") << QStringLiteral("a")
            << int(O::NewPasswordsDiffer) << int(Kind::Warning) << differ;
        QTest::newRow("empty when both agree")
            << QStringLiteral("old") << QStringLiteral("") << QStringLiteral("") << int(O::NewPasswordEmpty)
            << int(Kind::Warning) << empty;
    }
    void checksRunInOrder()
    {
        QFETCH(QString, oldPw);
        QFETCH(QString, newPw);
        QFETCH(QString, newPw2);
        QFETCH(int, outcome);
        QFETCH(int, kind);
        QFETCH(QString, text);
        ScriptedPrompter prompter;
        LibraryPassword lib(folder());
        // Sets the library password to "old" first, so each row's old-password check has a real
        // value to compare against.
        QCOMPARE(lib.change(QString(), QStringLiteral("old"), QStringLiteral("old"), prompter),
                 LibraryPassword::Outcome::Changed);
        const QByteArray before = fileBytes(config());
        QCOMPARE(int(lib.change(oldPw, newPw, newPw2, prompter)), outcome);
        // A refused change shows exactly one message and leaves the config bytes as they were.
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(int(prompter.shown[0].kind), kind);
        QCOMPARE(prompter.shown[0].text, text);
        QCOMPARE(fileBytes(config()), before);
    }

    void blankAndRepeatedPasswordsAreStoredAsTyped()
    {
        ScriptedPrompter prompter;
        LibraryPassword lib(folder());
        // Blanks-only passwords are accepted and stored as typed, so two blanks do not match
        // three.
        QCOMPARE(lib.change(QString(), QStringLiteral("   "), QStringLiteral("   "), prompter),
                 LibraryPassword::Outcome::Changed);
        QVERIFY(lib.matches(QStringLiteral("   ")));
        QVERIFY(!lib.matches(QStringLiteral("  ")));
        // Same new as old: accepted and written again (a fresh salt).
        const QString first =
            lq::ini::readEncryptedString(config(), QStringLiteral("Base"), QStringLiteral("libp"), {});
        // Changing to the same password is accepted and rewritten. The stored text differs only
        // because of the fresh salt.
        QCOMPARE(lib.change(QStringLiteral("   "), QStringLiteral("   "), QStringLiteral("   "), prompter),
                 LibraryPassword::Outcome::Changed);
        QVERIFY(lq::ini::readEncryptedString(config(), QStringLiteral("Base"), QStringLiteral("libp"), {}) !=
                first);
        QVERIFY(lib.matches(QStringLiteral("   ")));
        // No change in this test showed any message.
        QVERIFY(prompter.shown.isEmpty());
    }

    void oldPlainLibraryPasswordVerifiesAndIsReplaced()
    {
        // A plain library password, written enciphered directly as older data may hold it.
        lq::ini::writeEncryptedString(config(), QStringLiteral("Base"), QStringLiteral("libp"),
                                      QStringLiteral("旧密码"));
        ScriptedPrompter prompter;
        LibraryPassword lib(folder());
        QVERIFY(lib.matches(QStringLiteral("旧密码")));
        QVERIFY(!lib.matches(QString()));
        // The plain value verifies as the old password, and the new one is stored hashed, after
        // which the plain one stops matching.
        QCOMPARE(lib.change(QStringLiteral("旧密码"), QStringLiteral("新"), QStringLiteral("新"), prompter),
                 LibraryPassword::Outcome::Changed);
        const QString stored =
            lq::ini::readEncryptedString(config(), QStringLiteral("Base"), QStringLiteral("libp"), {});
        QVERIFY(lq::password::isHash(stored));
        QVERIFY(lib.matches(QStringLiteral("新")));
        QVERIFY(!lib.matches(QStringLiteral("旧密码")));
    }

    void libraryPasswordWriteFailureRaises()
    {
        // A folder in place of the config file makes the write fail, and change must raise
        // lq::Error instead of returning an outcome.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Config.ini")));
        ScriptedPrompter prompter;
        LibraryPassword lib(folder());
        QVERIFY_THROWS_EXCEPTION(lq::Error,
                                 lib.change(QString(), QStringLiteral("n"), QStringLiteral("n"), prompter));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a core application with no GUI. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(UsersCoreTest)
#include "tst_users_core.moc"
