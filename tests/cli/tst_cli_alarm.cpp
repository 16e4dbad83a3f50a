// lingquanctl alarm, run as separate processes on a temporary program folder with no ringer:
// the start and the stop through the file (one alarm at a time, each refusal a message and an
// exit code), the status that puts it first, the journal's lines, and the token shown once and
// stored only as its hash.
#include "health/core/Alarm.h"
#include "journal/core/Journal.h"
#include "library/core/Library.h"
#include "storage/ini/IniStore.h"
#include "tests/support/Files.h"
#include "users/core/AlarmToken.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace lq;

namespace {

// Exit code, the non-empty stdout lines and stderr of one run. The code is -1 when the process did
// not exit normally.
struct Result
{
    int code = -1;
    QStringList lines;
    QString err;
};

} // namespace

class TestCliAlarm : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Private runtime folder for the companion's single-instance lock, as in tst_cli.
    QTemporaryDir m_runtime;

    ProgramFolder folder() const { return ProgramFolder(m_dir.path()); }

    // USER is fixed to one name, so the alarm state and the journal can be checked for who acted.
    // A run gets 60 seconds before it is killed. Empty lines are removed, so lines holds only
    // printed rows.
    Result ctl(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("USER"), QStringLiteral("wang"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LINGQUANCTL_PATH), QStringList{QStringLiteral("--dir"), m_dir.path()} + args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
        lines.removeAll(QString());
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, lines,
                QString::fromUtf8(p.readAllStandardError())};
    }

private Q_SLOTS:
    // Runs once for the whole class, not before each function. siren.wav becomes library number 1.
    // The alarm file, zones and token made by one function stay for the functions after it, so
    // each function leaves the alarm stopped.
    void initTestCase()
    {
        const QString siren = m_dir.filePath(QStringLiteral("siren.wav"));
        QVERIFY(test::writeFileBytes(siren, "b"));
        Library(folder()).addFiles({siren});
    }

    // Each row is a malformed command line that must give code 2 and no alarm file, including a
    // length of zero minutes.
    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown word") << QStringList{"alarm", "ring"};
        QTest::newRow("bad length") << QStringList{"alarm", "start", "--for", "soon"};
        QTest::newRow("zero length") << QStringList{"alarm", "start", "--for", "0m"};
        QTest::newRow("bad sound") << QStringList{"alarm", "start", "--sound", "x"};
        QTest::newRow("stray word") << QStringList{"alarm", "stop", "now"};
        QTest::newRow("sound not a number") << QStringList{"alarm", "sound", "siren"};
    }

    void badUsage()
    {
        QFETCH(QStringList, args);
        const Result r = ctl(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.startsWith(QStringLiteral("lingquanctl:")));
        // A parse error must stop before anything is written.
        QVERIFY(!QFile::exists(health::alarmFile(folder())));
    }

    void startStopAndTheirRefusals()
    {
        // Starting needs an alarm sound, so before alarm sound is set, start fails with code 1.
        Result r = ctl({"alarm", "start"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("没有设置紧急铃的铃声")), qPrintable(r.err));

        QCOMPARE(ctl({"alarm", "sound", "1"}).code, 0);
        QCOMPARE(ctl({"alarm", "sound"}).lines, QStringList{"1"});
        r = ctl({"alarm", "stop"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("紧急铃没有在响。")), qPrintable(r.err));
        // status exits with code 1 while no alarm rings.
        QCOMPARE(ctl({"alarm", "status"}).code, 1);

        // Zones must exist: a name nobody defined would ring everywhere unasked.
        r = ctl({"alarm", "start", "--zones", "教学楼,操场"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("没有名为“教学楼”的分区")), qPrintable(r.err));
        QCOMPARE(ctl({"zone", "set", "教学楼", "sink_a"}).code, 0);
        QCOMPARE(ctl({"zone", "set", "操场", "sink_b"}).code, 0);
        // With both zones defined the start succeeds. --for 10m puts until 600 seconds after
        // since, and who comes from USER.
        r = ctl({"alarm", "start", "--zones", "教学楼,操场", "--for", "10m"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.lines, QStringList{"alarm started"});
        const health::AlarmState state = health::readAlarm(health::alarmFile(folder()));
        QVERIFY(state.running);
        QCOMPARE(state.zones, (QStringList{QStringLiteral("教学楼"), QStringLiteral("操场")}));
        QCOMPARE(state.since.secsTo(state.until), 600);
        QCOMPARE(state.who, QStringLiteral("wang"));
        r = ctl({"alarm", "start"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("紧急铃已经在响。")), qPrintable(r.err));

        // The status puts it first: the bells are silent because of it.
        r = ctl({"alarm", "status"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.lines.value(0).startsWith(QStringLiteral("alarm\tsince ")));
        // While the alarm rings, the overall status exits with code 2 and its first line is
        // critical and names the alarm. The metrics show lingquan_alarm 1 now and 0 after the
        // stop.
        r = ctl({"status"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.lines.value(0).startsWith(QStringLiteral("LINGQUAN CRITICAL")),
                 qPrintable(r.lines.value(0)));
        QVERIFY2(r.lines.value(0).contains(QStringLiteral("alarm ringing since")),
                 qPrintable(r.lines.value(0)));
        QVERIFY(ctl({"status", "--metrics"}).lines.contains(QStringLiteral("lingquan_alarm 1")));

        QCOMPARE(ctl({"alarm", "stop"}).code, 0);
        // A second stop has nothing to stop and fails.
        QCOMPARE(ctl({"alarm", "stop"}).code, 1);
        QVERIFY(ctl({"status", "--metrics"}).lines.contains(QStringLiteral("lingquan_alarm 0")));

        // The journal holds exactly one start and one stop. The event name is the second tab
        // field, and the start line names the user and the companion.
        r = ctl({"history", "--event", "alarm-start,alarm-stop"});
        QCOMPARE(r.lines.size(), 2);
        QCOMPARE(r.lines[0].section(u'\t', 1, 1), QStringLiteral("alarm-start"));
        QVERIFY(r.lines[0].contains(QStringLiteral("by wang from lingquanctl@")));
        QCOMPARE(r.lines[1].section(u'\t', 1, 1), QStringLiteral("alarm-stop"));
    }

    void aGarbledFileIsSaidAndNeverRings()
    {
        // "maybe" is not a Running value the reader accepts, so status reports no alarm, exits
        // with code 1 and says the file cannot be read. The file is removed afterwards so later
        // functions start without it.
        QVERIFY(test::writeFileBytes(health::alarmFile(folder()), "[Alarm]\r\nRunning=maybe\r\n"));
        const Result r = ctl({"alarm", "status"});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines, QStringList{"alarm\tno"});
        QVERIFY2(r.err.contains(QStringLiteral("紧急铃状态文件无法识别")), qPrintable(r.err));
        const Result s = ctl({"status"});
        QVERIFY(s.lines.contains(QStringLiteral("alarm: no")));
        QVERIFY(QFile::remove(health::alarmFile(folder())));
    }

    void theTokenIsShownOnceAndKeptAsAHash()
    {
        // The token is printed once and is at least 40 characters long. The config file keeps only
        // a hash that matches it and never the token's bytes.
        const Result first = ctl({"alarm", "token"});
        QCOMPARE(first.code, 0);
        QCOMPARE(first.lines.size(), 1);
        const QString token = first.lines[0];
        QVERIFY(token.size() >= 40);
        const QString stored = alarmtoken::storedHash(folder().config());
        QVERIFY(alarmtoken::matches(stored, token));
        QVERIFY(!test::fileBytes(folder().config()).contains(token.toLatin1()));
        // A new token replaces the one before.
        const Result second = ctl({"alarm", "token"});
        // The second token differs, and the stored hash now matches only the second token.
        QVERIFY(second.lines[0] != token);
        QVERIFY(!alarmtoken::matches(alarmtoken::storedHash(folder().config()), token));
        QVERIFY(alarmtoken::matches(alarmtoken::storedHash(folder().config()), second.lines[0]));
    }

    // Only the exact token matches its hash. These all fail: a wrong token, an empty candidate
    // even against the hash of the empty string, an empty store, the hash itself as candidate, and
    // a stored hash with its first seven characters dropped or cut to 40 characters.
    void tokenMatching_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("matches");
        const QString hash = alarmtoken::hashOf(QStringLiteral("abc"));
        QTest::newRow("right") << hash << "abc" << true;
        QTest::newRow("wrong") << hash << "abd" << false;
        QTest::newRow("empty candidate") << alarmtoken::hashOf(QString()) << "" << false;
        QTest::newRow("none stored") << ""
                                     << "abc" << false;
        QTest::newRow("the hash itself") << hash << hash << false;
        QTest::newRow("stored without its prefix") << hash.mid(7) << "abc" << false;
        QTest::newRow("stored cut short") << hash.left(40) << "abc" << false;
    }

    void tokenMatching()
    {
        QFETCH(QString, stored);
        QFETCH(QString, candidate);
        QFETCH(bool, matches);
        QCOMPARE(alarmtoken::matches(stored, candidate), matches);
    }
};

QTEST_GUILESS_MAIN(TestCliAlarm)
#include "tst_cli_alarm.moc"
