// Start at logon: the XDG autostart entry (content, removal, failures) and the stored choice.
// Every folder is a temporary one; the real home is never written.
#include "platform/core/Error.h"
#include "storage/ini/IniStore.h"
#include "system/core/AutoStartSetting.h"
#include "system/core/Autostart.h"
#include "tests/support/Files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace lq;
using test::fileBytes;
using test::writeFileBytes;

namespace {

// Builds the exact bytes the autostart entry must hold: fixed keys, each line ending in a single
// newline, with only the Exec value varying. The tests compare whole files, so any change to key
// order, spacing or the Name bytes fails them.
QByteArray expectedEntry(const QByteArray& execValue)
{
    return QByteArray("[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=\xE9\x93\x83\xE6\xB3\x89MP3\xE9\x9F\xB3\xE4\xB9\x90\xE5\xAE\x9A\xE6\x97\xB6"
                      "\xE6\x92\xAD\xE6\x94\xBE\xE5\x99\xA8\n"
                      "Exec=") +
           execValue +
           QByteArray("\n"
                      "Terminal=false\n"
                      "X-GNOME-Autostart-enabled=true\n");
}

#ifdef Q_OS_UNIX
// Exit codes of the unprivileged child.
constexpr int kChildPassed = 0;
// The parent turns this code into a QSKIP instead of a failure.
constexpr int kChildCannotTell = 77; // the folder is writable after all: the test cannot prove anything

// Runs `body` where a write into a folder without write permission really fails: in a child
// process that gave up root's rights (root ignores file modes), or here when not root.
int runWithoutRoot(const std::function<int()>& body)
{
    // A user other than root is already bound by file modes, so the body runs in this process and
    // its result is returned directly.
    if (::geteuid() != 0)
        return body();
    // Only root gets here; the check runs in a forked child so that the test process itself keeps
    // its rights.
    const pid_t pid = ::fork();
    // A fork failure gives -1, which is neither kChildPassed nor kChildCannotTell, so the caller's
    // QCOMPARE fails.
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Order matters: supplementary groups and the group id must be dropped while the process
        // is still root, because after setuid it can no longer change them. If any step fails, the
        // child cannot prove anything and reports kChildCannotTell.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(kChildCannotTell);
        ::_exit(body());
    }
    // The parent waits for that exact child; an end by signal, or a wait that fails, becomes -1
    // and so fails the test.
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    // The child's own return value, e.g. 2 when the entry file appeared despite the read-only
    // folder.
    return WEXITSTATUS(status);
}

// True only when a file can really be created in `dir`; the probe is removed again, so the folder
// is left as it was.
bool canCreateFileIn(const QString& dir)
{
    QFile probe(dir + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}
#endif

} // namespace

// Each slot uses its own QTemporaryDir, so no test sees another's entry or settings file.
class TestAutostart : public QObject
{
    Q_OBJECT
private slots:
    // registerPath returns an empty string on success and creates the missing autostart folder
    // itself. The expected Exec value shows the non-ASCII letters written as raw bytes, not
    // escaped, and the blanks kept inside the surrounding double quotes.
    void entry_blanksAndNonAsciiLetters()
    {
        QTemporaryDir tmp;
        XdgAutostart autostart(tmp.filePath(QStringLiteral("autostart")));
        const QString exe = QStringLiteral("/opt/铃泉 播放器/bin/lingquan app");
        QCOMPARE(autostart.registerPath(exe), QString());
        QVERIFY(autostart.isRegistered());
        QCOMPARE(autostart.entryPath(), tmp.filePath(QStringLiteral("autostart/lingquan.desktop")));
        QCOMPARE(fileBytes(autostart.entryPath()),
                 expectedEntry("\"/opt/\xE9\x93\x83\xE6\xB3\x89 \xE6\x92\xAD\xE6\x94\xBE\xE5\x99\xA8"
                               "/bin/lingquan app\""));
    }

    // Each row pairs a path with the quoted Exec value expected for it.
    void quoteExecArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("value");
        // Every value is wrapped in double quotes, even a plain path.
        QTest::newRow("plain") << "/usr/bin/lingquan"
                               << "\"/usr/bin/lingquan\"";
        // A double quote, dollar, backtick or backslash gets two backslashes in front, so /a"b
        // becomes "/a\\"b".
        QTest::newRow("double quote") << "/a\"b"
                                      << "\"/a\\\\\"b\"";
        QTest::newRow("dollar") << "/a$HOME"
                                << "\"/a\\\\$HOME\"";
        QTest::newRow("backtick") << "/a`x`"
                                  << "\"/a\\\\`x\\\\`\"";
        // A backslash becomes three backslashes before the original one: /a\b turns into
        // "/a\\\\b".
        QTest::newRow("backslash") << "/a\\b"
                                   << "\"/a\\\\\\\\b\"";
        // A percent sign is doubled: /50%/x gives "/50%%/x".
        QTest::newRow("percent") << "/50%/x"
                                 << "\"/50%%/x\"";
        // A single quote and a semicolon are left unchanged inside the double quotes.
        QTest::newRow("single quote and semicolon") << "/it's;x"
                                                    << "\"/it's;x\"";
        // A newline becomes the two characters backslash and n, so the entry stays on one line.
        QTest::newRow("newline") << "/a\nb"
                                 << "\"/a\\nb\"";
    }
    void quoteExecArgument()
    {
        QFETCH(QString, argument);
        QFETCH(QString, value);
        QCOMPARE(XdgAutostart::quoteExecArgument(argument), value);
    }

    // Registering again overwrites the Exec line rather than adding a second entry.
    void registerPath_replacesAnOldPath()
    {
        QTemporaryDir tmp;
        XdgAutostart autostart(tmp.path());
        QCOMPARE(autostart.registerPath(QStringLiteral("/old/place/lingquan")), QString());
        QCOMPARE(autostart.registerPath(QStringLiteral("/new/place/lingquan")), QString());
        QCOMPARE(fileBytes(autostart.entryPath()), expectedEntry("\"/new/place/lingquan\""));
        // Nothing else is left in the folder (no temporary file).
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"lingquan.desktop"});
    }

    // unregister is idempotent: with no entry, after removing one, and again afterwards, it
    // reports no failure.
    void unregister_removesTheEntry()
    {
        QTemporaryDir tmp;
        XdgAutostart autostart(tmp.path());
        QCOMPARE(autostart.unregister(), QString()); // nothing registered: no failure
        QCOMPARE(autostart.registerPath(QStringLiteral("/usr/bin/lingquan")), QString());
        const QString other = tmp.filePath(QStringLiteral("other.desktop"));
        QVERIFY(writeFileBytes(other));
        QCOMPARE(autostart.unregister(), QString());
        QVERIFY(!autostart.isRegistered());
        QVERIFY(!QFileInfo::exists(autostart.entryPath()));
        // Only lingquan.desktop is deleted; other files in the shared folder stay.
        QVERIFY(QFileInfo::exists(other)); // other programs' entries stay
        QCOMPARE(autostart.unregister(), QString());
    }

    // defaultDir uses XDG_CONFIG_HOME only when it is set, non-empty and absolute; empty, relative
    // or unset all fall back to HOME/.config/autostart.
    void defaultDir_followsXdgConfigHome()
    {
        QTemporaryDir tmp;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const QByteArray oldHome = qgetenv("HOME");
        const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        // Restores both variables even when a QCOMPARE returns early; unset and set-but-empty are
        // kept apart.
        auto restore = qScopeGuard([&] {
            if (hadConfig)
                qputenv("XDG_CONFIG_HOME", oldConfig);
            else
                qunsetenv("XDG_CONFIG_HOME");
            qputenv("HOME", oldHome);
        });
        qputenv("HOME", tmp.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("cfg")).toUtf8());
        QCOMPARE(XdgAutostart::defaultDir(), tmp.filePath(QStringLiteral("cfg/autostart")));
        qputenv("XDG_CONFIG_HOME", "");
        QCOMPARE(XdgAutostart::defaultDir(), tmp.filePath(QStringLiteral("home/.config/autostart")));
        qputenv("XDG_CONFIG_HOME", "relative/cfg");
        QCOMPARE(XdgAutostart::defaultDir(), tmp.filePath(QStringLiteral("home/.config/autostart")));
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(XdgAutostart::defaultDir(), tmp.filePath(QStringLiteral("home/.config/autostart")));
    }

    // Creating the folder fails here for every user, so this check needs no privilege handling.
    void registerPath_failsWhereNoFolderCanBeMade()
    {
        // A plain file stands where the folder should be: no user, root included, can write there.
        QTemporaryDir tmp;
        QVERIFY(writeFileBytes(tmp.filePath(QStringLiteral("config"))));
        XdgAutostart autostart(tmp.filePath(QStringLiteral("config/autostart")));
        const QString failure = autostart.registerPath(QStringLiteral("/usr/bin/lingquan"));
        // The failure text names the entry file, not the folder that could not be made.
        QCOMPARE(failure, QStringLiteral("Failed to set data for '%1'").arg(autostart.entryPath()));
        QVERIFY(!autostart.isRegistered());
    }

    void registerPath_failsInAReadOnlyFolder()
    {
#ifndef Q_OS_UNIX
        QSKIP("needs POSIX file modes");
#else
        QTemporaryDir tmp;
        // Lets a child running as another user enter the temporary folder so it can reach `dir`
        // and `open`.
        QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 0755) == 0);
        const QString dir = tmp.filePath(QStringLiteral("autostart"));
        const QString open = tmp.filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkpath(dir) && QDir().mkpath(open));
        // `dir` loses its write permission, while `open` stays writable as a control proving the
        // child can write at all.
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0555) == 0);
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
        // In the child: 1 means registration wrongly reported success, 2 means the entry file
        // exists anyway.
        const int rc = runWithoutRoot([&] {
            // The child must reach the folder, and the folder's mode must stop it.
            if (!canCreateFileIn(open) || canCreateFileIn(dir))
                return kChildCannotTell;
            XdgAutostart autostart(dir);
            if (autostart.registerPath(QStringLiteral("/usr/bin/lingquan")).isEmpty())
                return 1;
            if (QFileInfo::exists(autostart.entryPath()))
                return 2;
            return kChildPassed;
        });
        ::chmod(QFile::encodeName(dir).constData(), 0755);
        if (rc == kChildCannotTell)
            QSKIP("a read-only folder cannot be made effective here");
        QCOMPARE(rc, kChildPassed);
#endif
    }

    // The entry is made while the folder is writable; afterwards its mode forbids deleting files
    // in it, so unregister must fail.
    void unregister_reportsAnEntryThatCannotBeRemoved()
    {
#ifndef Q_OS_UNIX
        QSKIP("needs POSIX file modes");
#else
        QTemporaryDir tmp;
        QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 0755) == 0);
        const QString dir = tmp.filePath(QStringLiteral("autostart"));
        XdgAutostart autostart(dir);
        QCOMPARE(autostart.registerPath(QStringLiteral("/usr/bin/lingquan")), QString());
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0555) == 0);
        const int rc = runWithoutRoot([&] {
            if (canCreateFileIn(dir))
                return kChildCannotTell;
            // A fresh object is used in the child, so the result depends only on the files on
            // disk.
            XdgAutostart child(dir);
            const QString failure = child.unregister();
            if (failure != QStringLiteral("Failed to delete data for '%1'").arg(child.entryPath()))
                return 1;
            // After the failed delete the entry must still count as registered.
            return child.isRegistered() ? kChildPassed : 2;
        });
        ::chmod(QFile::encodeName(dir).constData(), 0755);
        if (rc == kChildCannotTell)
            QSKIP("a read-only folder cannot be made effective here");
        QCOMPARE(rc, kChildPassed);
#endif
    }

    // With no stored value the setting reads as on. apply writes or removes the entry and stores 1
    // or 0 under AutoStart in the program folder's config.
    void setting_defaultIsOnAndApplyStoresTheChoice()
    {
        QTemporaryDir tmp;
        const ProgramFolder folder(tmp.filePath(QStringLiteral("prog")));
        QVERIFY(QDir().mkpath(folder.path()));
        XdgAutostart autostart(tmp.filePath(QStringLiteral("autostart")));
        AutoStartSetting setting(folder, autostart, QStringLiteral("/opt/lq/lingquan"));
        QVERIFY(setting.storedOn());

        setting.apply(true);
        QVERIFY(autostart.isRegistered());
        QCOMPARE(fileBytes(autostart.entryPath()), expectedEntry("\"/opt/lq/lingquan\""));
        QCOMPARE(ini::readString(folder.config(), "Base", "AutoStart", "?"), QStringLiteral("1"));

        setting.apply(false);
        QVERIFY(!autostart.isRegistered());
        // Section names are read without regard to case: Base, base and BASE all reach the same
        // section.
        QCOMPARE(ini::readString(folder.config(), "base", "AutoStart", "?"), QStringLiteral("0"));
        QVERIFY(!setting.storedOn());
        // The key went into one section, whichever case the reader asks for.
        QCOMPARE(ini::readSection(folder.config(), "BASE"), QStringList{"AutoStart"});
    }

    // A stored 0 is set up first, so the test can see whether a failed apply(true) changes it.
    void setting_failureThrowsAndKeepsTheStoredChoice()
    {
        QTemporaryDir tmp;
        const ProgramFolder folder(tmp.path());
        QVERIFY(ini::writeString(folder.config(), "base", "AutoStart", "0"));
        QVERIFY(writeFileBytes(tmp.filePath(QStringLiteral("blocked"))));
        XdgAutostart autostart(tmp.filePath(QStringLiteral("blocked/autostart")));
        AutoStartSetting setting(folder, autostart, QStringLiteral("/opt/lq/lingquan"));
        try {
            setting.apply(true);
            QFAIL("no error raised");
        } catch (const Error& e) {
            // apply throws Error carrying the same text registerPath returns on failure.
            QCOMPARE(e.message(), QStringLiteral("Failed to set data for '%1'").arg(autostart.entryPath()));
        }
        // The stored choice is written only when registration succeeds.
        QCOMPARE(ini::readString(folder.config(), "base", "AutoStart", "?"), QStringLiteral("0"));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_Autostart.moc"
