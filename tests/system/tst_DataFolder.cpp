// The data-folder rule shared by the window program and lingquanctl, and what a refused start
// says about the holder of the single-instance guard.
#include "system/core/DataFolder.h"
#include "system/core/InstanceHolder.h"
#include "tests/support/ReadOnlyGuard.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;

// Lets QTest data columns and QFETCH carry DataFolderSource values.
Q_DECLARE_METATYPE(lq::DataFolderSource)

namespace {

// Restores an environment variable when it goes out of scope.
class EnvGuard
{
public:
    // Records both whether the variable was set and its value, because qgetenv gives an empty
    // array for unset and empty alike.
    explicit EnvGuard(const char* name) : m_name(name), m_was(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {}
    ~EnvGuard()
    {
        // A variable that was unset before is removed again rather than set to an empty value.
        if (m_was)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_was;
    QByteArray m_old;
};

} // namespace

// Pure-rule tests feed chooseDataFolder fake inputs; onThisMachine uses the real environment and
// file system.
class TestDataFolder : public QObject
{
    Q_OBJECT
private slots:
    // Precedence, as the rows show: option, then environment, then a writable program folder that
    // is not a system folder, then the user data folder.
    void rule_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("writableFolders");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<DataFolderSource>("source");

        const QString user = QStringLiteral("/home/u/.local/share/lingquan");
        const QStringList portable{QStringLiteral("/opt/bells")};
        QTest::newRow("writable program folder") << "" << "" << "/opt/bells" << portable << "/opt/bells"
                                                 << DataFolderSource::ProgramFolder;
        // A trailing separator is dropped, so /opt/bells/ gives /opt/bells.
        QTest::newRow("trailing separator") << "" << "" << "/opt/bells/" << portable << "/opt/bells"
                                            << DataFolderSource::ProgramFolder;
        QTest::newRow("read-only program folder") << "" << "" << "/opt/bells" << QStringList() << user
                                                  << DataFolderSource::UserData;
        // Root may write to /usr/bin, yet an installed program keeps its files per user.
        QTest::newRow("installed, run by root")
            << "" << "" << "/usr/bin" << QStringList{"/usr/bin"} << user << DataFolderSource::UserData;
        // The system folder check also matches with a trailing separator.
        QTest::newRow("/usr/local/bin, run by root")
            << "" << "" << "/usr/local/bin/" << QStringList{"/usr/local/bin"} << user << DataFolderSource::UserData;
        // The path is cleaned before the check, so /usr/lib/../bin counts as /usr/bin, and
        // writability is asked of /usr/bin.
        QTest::newRow("/usr/bin spelt with dots")
            << "" << "" << "/usr/lib/../bin" << QStringList{"/usr/bin"} << user << DataFolderSource::UserData;
        // Only the system folders themselves are excluded; a folder below them is used like any
        // other writable folder.
        QTest::newRow("a folder below /usr/bin is no system folder")
            << "" << "" << "/usr/bin/bells" << QStringList{"/usr/bin/bells"} << "/usr/bin/bells"
            << DataFolderSource::ProgramFolder;
        QTest::newRow("environment over a writable program folder")
            << "" << "/srv/bells" << "/opt/bells" << portable << "/srv/bells" << DataFolderSource::Environment;
        // The environment value is used even when the program folder would not be, and its
        // trailing separator is trimmed.
        QTest::newRow("environment over the user folder")
            << "" << "/srv/bells/" << "/usr/bin" << QStringList() << "/srv/bells" << DataFolderSource::Environment;
        QTest::newRow("option over the environment")
            << "/mnt/x" << "/srv/bells" << "/opt/bells" << portable << "/mnt/x" << DataFolderSource::Option;
        QTest::newRow("option over a read-only program folder")
            << "/mnt/x" << "" << "/usr/bin" << QStringList() << "/mnt/x" << DataFolderSource::Option;
        // An empty program folder is never used, even though the fake reports an empty path as
        // writable.
        QTest::newRow("no program folder known") << "" << "" << "" << QStringList{""} << user
                                                 << DataFolderSource::UserData;
    }
    void rule()
    {
        QFETCH(QString, option);
        QFETCH(QString, environment);
        QFETCH(QString, program);
        QFETCH(QStringList, writableFolders);
        QFETCH(QString, expected);
        QFETCH(DataFolderSource, source);
        DataFolderInputs in;
        in.option = option;
        in.environment = environment;
        in.programFolder = program;
        // Given with a trailing separator; the expected paths have none, so the chosen path is
        // cleaned.
        in.userDataFolder = QStringLiteral("/home/u/.local/share/lingquan/");
        QStringList asked;
        // Records every folder asked about, so the loop below can check that only the cleaned
        // program folder is queried.
        in.writable = [&](const QString& dir) {
            asked << dir;
            return writableFolders.contains(dir);
        };
        const DataFolderChoice choice = chooseDataFolder(in);
        QCOMPARE(choice.path, expected);
        QCOMPARE(choice.source, source);
        // The writability is asked of the cleaned program folder, if at all.
        for (const QString& dir : asked)
            QCOMPARE(dir, QDir::cleanPath(program));
    }

    // A program folder this user cannot write to that already holds data files is used for
    // them, read-only; without data files the rule is as before.
    void readOnlyProgramFolder_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("holdsData");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("readOnly");
        const QString user = QStringLiteral("/home/u/.local/share/lingquan");
        // A read-only program folder that already holds data files is chosen, with readOnly set.
        QTest::newRow("read-only, holding data files") << "" << "/opt/bells" << false << true << "/opt/bells" << true;
        QTest::newRow("read-only, empty") << "" << "/opt/bells" << false << false << user << false;
        QTest::newRow("writable, holding data files") << "" << "/opt/bells" << true << true << "/opt/bells" << false;
        // A system folder is not used even when it holds data files.
        QTest::newRow("system folder holding data files") << "" << "/usr/bin" << false << true << user << false;
        QTest::newRow("environment first") << "/srv/bells" << "/opt/bells" << false << true << "/srv/bells" << false;
    }
    void readOnlyProgramFolder()
    {
        QFETCH(QString, environment);
        QFETCH(QString, program);
        QFETCH(bool, writable);
        QFETCH(bool, holdsData);
        QFETCH(QString, expected);
        QFETCH(bool, readOnly);
        DataFolderInputs in;
        in.environment = environment;
        in.programFolder = program;
        in.userDataFolder = QStringLiteral("/home/u/.local/share/lingquan");
        in.writable = [&](const QString&) { return writable; };
        // Reports data files only for the exact program folder, so another folder asked about
        // would count as empty.
        in.holdsDataFiles = [&](const QString& dir) { return holdsData && dir == program; };
        const DataFolderChoice choice = chooseDataFolder(in);
        QCOMPARE(choice.path, expected);
        QCOMPARE(choice.readOnly, readOnly);
    }

    // Relative overrides are resolved against the current directory and cleaned: ../x gives the
    // parent of the current directory plus x.
    void relativeOverridesAreMadeAbsolute()
    {
        DataFolderInputs in;
        in.environment = QStringLiteral("bells");
        in.programFolder = QStringLiteral("/opt/bells");
        in.writable = [](const QString&) { return true; };
        QCOMPARE(chooseDataFolder(in).path, QDir::current().absoluteFilePath(QStringLiteral("bells")));
        in.option = QStringLiteral("../x");
        QCOMPARE(chooseDataFolder(in).path, QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("../x"))));
    }

    // The real look-ups: the environment, the XDG data home, the folder's real writability.
    void onThisMachine()
    {
        QTemporaryDir tmp;
        EnvGuard data(kDataDirVariable);
        EnvGuard xdg("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("share")).toUtf8());
        qunsetenv(kDataDirVariable);
        const QString prog = tmp.filePath(QStringLiteral("prog"));
        QVERIFY(QDir().mkpath(prog));

        // An absolute XDG_DATA_HOME gives XDG_DATA_HOME/lingquan.
        QCOMPARE(userDataFolder(), tmp.filePath(QStringLiteral("share/lingquan")));
        {
            EnvGuard home("HOME");
            qputenv("HOME", tmp.filePath(QStringLiteral("home")).toUtf8());
            // A relative XDG_DATA_HOME is ignored, like an unset one, and HOME/.local/share is
            // used.
            qputenv("XDG_DATA_HOME", "relative/share");
            QCOMPARE(userDataFolder(), tmp.filePath(QStringLiteral("home/.local/share/lingquan")));
            qunsetenv("XDG_DATA_HOME");
            QCOMPARE(userDataFolder(), tmp.filePath(QStringLiteral("home/.local/share/lingquan")));
            qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("share")).toUtf8());
        }
        // The freshly made, writable, empty program folder is chosen.
        QCOMPARE(dataFolderFor(prog).path, prog);
        QCOMPARE(dataFolderFor(prog).source, DataFolderSource::ProgramFolder);
        // A program folder that does not exist cannot hold data files.
        QCOMPARE(dataFolderFor(tmp.filePath(QStringLiteral("gone"))).path, tmp.filePath(QStringLiteral("share/lingquan")));

        qputenv(kDataDirVariable, tmp.filePath(QStringLiteral("env")).toUtf8());
        QCOMPARE(dataFolderFor(prog).path, tmp.filePath(QStringLiteral("env")));
        // The second argument, an option, wins over the environment variable.
        QCOMPARE(dataFolderFor(prog, tmp.filePath(QStringLiteral("opt"))).path, tmp.filePath(QStringLiteral("opt")));
        // An empty data-folder variable counts as unset, so the program folder is chosen again.
        qputenv(kDataDirVariable, "");
        QCOMPARE(dataFolderFor(prog).path, prog);

        {
            // ReadOnlyGuard may fail to take effect, e.g. where file modes are not enforced; the
            // test then skips instead of failing. Leaving the block restores writability.
            test::ReadOnlyGuard readOnly(prog);
            if (!readOnly.active())
                QSKIP(qPrintable(readOnly.reason()));
            QVERIFY(!isWritableFolder(prog));
            QCOMPARE(dataFolderFor(prog).path, tmp.filePath(QStringLiteral("share/lingquan")));
            QCOMPARE(dataFolderFor(prog).source, DataFolderSource::UserData);
        }
        QVERIFY(isWritableFolder(prog));

        // The same folder holding a schedule: used where it is, read-only.
        QFile schedule(prog + QStringLiteral("/TimeMusicList.ini"));
        QVERIFY(schedule.open(QIODevice::WriteOnly));
        // Any file named TimeMusicList.ini is enough; its contents only need to exist.
        schedule.write("[Time]\r\n8:00:00=1,1,1\r\n");
        schedule.close();
        {
            test::ReadOnlyGuard readOnly(prog);
            if (!readOnly.active())
                QSKIP(qPrintable(readOnly.reason()));
            const DataFolderChoice choice = dataFolderFor(prog);
            QCOMPARE(choice.path, prog);
            QCOMPARE(choice.source, DataFolderSource::ProgramFolder);
            QVERIFY(choice.readOnly);
        }
        // Once the folder is writable again, the same choice is no longer read-only.
        QVERIFY(!dataFolderFor(prog).readOnly);
    }

    // Each row gives the raw service variable, the holder name expected from it and text the
    // refusal must contain.
    void refusalText_data()
    {
        QTest::addColumn<QString>("serviceVariable");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("mustContain");

        QTest::newRow("service") << "lingquan-bells.service" << "lingquanctl:lingquan-bells.service"
                                 << "systemctl --user stop lingquan-bells.service";
        // Surrounding blanks and the newline are trimmed from the service name before it is used.
        QTest::newRow("service name with blanks around") << " lingquan-bells.service\n"
                                                         << "lingquanctl:lingquan-bells.service"
                                                         << "铃声服务 lingquan-bells.service 正在运行";
        QTest::newRow("companion in a terminal") << "" << "lingquanctl" << "lingquanctl run 正在运行";
        // A service variable of only blanks counts as none, giving the bare lingquanctl holder.
        QTest::newRow("blank service variable") << "  " << "lingquanctl" << "lingquanctl run 正在运行";
    }
    void refusalText()
    {
        QFETCH(QString, serviceVariable);
        QFETCH(QString, holder);
        QFETCH(QString, mustContain);
        // The text shown when the holder is not recognised; a recognised holder must produce
        // different text.
        const QString ordinary = QStringLiteral("DO3rivuv程序已运行！");
        QCOMPARE(companionHolderName(serviceVariable), holder);
        const QString text = instanceRefusalText(holder, ordinary);
        QVERIFY2(text.contains(mustContain), qPrintable(text));
        QVERIFY(text != ordinary);
    }

    // Holders that are not lingquanctl or lingquanctl:<service> leave the ordinary text as it is.
    void refusalTextOrdinary_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::newRow("window program") << "铃泉MP3音乐定时播放器";
        QTest::newRow("unknown") << "";
        // A name that merely starts with lingquanctl is not treated as the companion.
        QTest::newRow("another program named alike") << "lingquanctl2";
    }
    void refusalTextOrdinary()
    {
        QFETCH(QString, holder);
        const QString ordinary = QStringLiteral("DO3rivuv程序已运行！");
        QCOMPARE(instanceRefusalText(holder, ordinary), ordinary);
        // No service can be read from these holders.
        QCOMPARE(serviceOfHolder(holder), QString());
    }
};

// Runs without a GUI; only a core application object is needed.
QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_DataFolder.moc"
