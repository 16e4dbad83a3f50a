// lingquanctl status / pause / resume / output run as a program on a temporary data folder and
// a private runtime folder (where the single-instance lock lives). No sound server answers in
// the tests, so the sound output's state is always "no sound server" here.
#include "health/core/Pause.h"
#include "health/core/StatusProbe.h"
#include "journal/core/JournalRecord.h"
#include "system/core/InstanceGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;

// Runs lingquanctl as a separate program against a fresh temporary data folder per test. All tests
// share one runtime folder, so the single-instance lock the program looks for is private to this
// test run.
class TestCliHealth : public QObject
{
    Q_OBJECT
    QTemporaryDir m_runtime;

    // What one run of the program gave back. A code of -1 means it timed out or did not exit
    // normally; stdout is split into lines with empty ones dropped, so tests can look for whole
    // lines.
    struct Result
    {
        int code = -1;
        QStringList lines;
        QString err;
    };

    // XDG_RUNTIME_DIR is pointed at m_runtime so the program looks for the ringer's lock there and
    // not in the user's real session folder. The program waits up to 30 s.
    Result run(const QTemporaryDir& dir, const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LINGQUANCTL_PATH), QStringList{"--dir", dir.path()} + args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
            // After a timeout the program is killed and the default Result comes back (code -1, no
            // lines), so every comparison on it fails.
            return {};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
                QString::fromUtf8(p.readAllStandardError())};
    }

private Q_SLOTS:
    void statusWithoutRinger();
    void statusSeesTheRingerAndTheJournal();
    void pauseAndResume_data();
    void pauseAndResume();
    void outputChoice();
};

void TestCliHealth::statusWithoutRinger()
{
    QTemporaryDir dir;
    const Result r = run(dir, {"status"});
    QCOMPARE(r.code, 2); // CRITICAL
    QVERIFY2(r.lines.value(0).startsWith("LINGQUAN CRITICAL - no ringer running"), qPrintable(r.lines.join('\n')));
    QVERIFY(r.lines.contains("ringer: not running"));
    QVERIFY(r.lines.contains("next bell: none"));
    QVERIFY(r.lines.contains("last bell: none today"));
    QVERIFY(r.lines.contains("failures today: 0 failed, 0 late"));
    QVERIFY(r.lines.contains("sound: no sound server"));
    QVERIFY(r.lines.contains("paused: no"));
    // The clock state depends on the host, so any of the three words passes, but the line must
    // appear exactly once.
    QVERIFY(r.lines.filter(QRegularExpression("^clock: (synchronised|unsynchronised|unknown)")).size() == 1);

    // The metrics form keeps the same exit code, and lingquan_status carries that code as a gauge
    // value: 2 here.
    const Result m = run(dir, {"status", "--metrics"});
    QCOMPARE(m.code, 2);
    QVERIFY(m.lines.contains("lingquan_ringer_running 0"));
    QVERIFY(m.lines.contains("lingquan_sound_server_up 0"));
    QVERIFY(m.lines.contains("lingquan_status 2"));
    QVERIFY(m.lines.contains("# TYPE lingquan_ringer_running gauge"));

    const Result bad = run(dir, {"status", "--verbose"});
    QCOMPARE(bad.code, 3); // UNKNOWN: the question itself was not understood

    // This run is not given the private runtime folder and names a folder that does not exist. The
    // folder check gives UNKNOWN (3) with the reason on stdout.
    QProcess p;
    p.start(QStringLiteral(LINGQUANCTL_PATH), {"--dir", dir.filePath("gone"), "status"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 3);
    QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).startsWith("LINGQUAN UNKNOWN - no such folder"));
}

void TestCliHealth::statusSeesTheRingerAndTheJournal()
{
    QTemporaryDir dir;
    // Taking the lock under this name in the runtime folder the program inspects makes this test
    // process look like the running ringer. That is why the expected line holds this process's pid
    // and application name.
    LockFileInstanceGuard guard(QStringLiteral("CHIMELMP3play"), m_runtime.path());
    QVERIFY(guard.tryAcquire());
    // A failed bell today, and a late one.
    const QDateTime today(QDate::currentDate(), QTime(0, 0, 1));
    QFile journalFile(journal::journalPath(ProgramFolder(dir.path())));
    QVERIFY(journalFile.open(QIODevice::WriteOnly));
    // A start record 2500 ms late counts as one late bell; the failed record with its note counts
    // as one failure.
    journalFile.write(journal::formatLine({today, journal::event::kStart, "0:00:01", 2500, {}, {}}).toUtf8() + '\n');
    journalFile.write(journal::formatLine({today, journal::event::kFailed, "0:00:01", std::nullopt, {}, "cannot open"})
                          .toUtf8() + '\n');
    journalFile.close();

    const Result r = run(dir, {"status"});
    // Still CRITICAL though a ringer runs: the first line now names the failed and late bells
    // instead of the missing ringer.
    QCOMPARE(r.code, 2);
    QVERIFY2(r.lines.contains(QStringLiteral("ringer: running, pid %1 (%2)")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(QCoreApplication::applicationName())),
             qPrintable(r.lines.join('\n')));
    QVERIFY(r.lines.contains("failures today: 1 failed, 1 late"));
    QVERIFY(r.lines.contains(QStringLiteral("last bell: %1 0:00:01, 2500 ms late")
                                 .arg(today.toString("yyyy-MM-dd HH:mm:ss"))));
    QVERIFY(r.lines.value(0).contains("1 failed bell(s) today"));
    QVERIFY(r.lines.value(0).contains("1 late bell(s) today"));
    QVERIFY(!r.lines.value(0).contains("no ringer running"));
}

void TestCliHealth::pauseAndResume_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("stored"); // the Pause section after it, "Paused|Until"
    // The stored moment must read back through formatMoment as exactly this text, so the same
    // pattern is used here.
    const QString future = QDateTime::currentDateTime().addDays(2).toString("yyyy-MM-dd H:mm:ss");
    QTest::newRow("until resumed") << QStringList{"pause"} << 0 << "1|";
    QTest::newRow("until a moment") << QStringList{"pause", "--until", future} << 0 << "1|" + future;
    // A moment already past, an unreadable one or a missing one is refused with 2. The expected
    // "|" means Config.ini was never created.
    QTest::newRow("moment passed") << QStringList{"pause", "--until", "2001-01-01 8:00:00"} << 2 << "|";
    QTest::newRow("not a moment") << QStringList{"pause", "--until", "soon"} << 2 << "|";
    QTest::newRow("no moment") << QStringList{"pause", "--until"} << 2 << "|";
    QTest::newRow("resume") << QStringList{"resume"} << 0 << "0|";
}

void TestCliHealth::pauseAndResume()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const Result r = run(dir, args);
    QFETCH(int, code);
    QCOMPARE(r.code, code);
    const QString config = ProgramFolder(dir.path()).config();
    QFile f(config);
    QString got = "|";
    // If Config.ini is absent, got stays "|". Any existing file yields "0|" or "1|…", so a refused
    // command must not create the file.
    if (f.exists()) {
        const health::PauseState s = health::readPause(config);
        got = QString(s.paused ? "1" : "0") + "|" + (s.until.isValid() ? health::formatMoment(s.until) : "");
    }
    QFETCH(QString, stored);
    QCOMPARE(got, stored);
    // Both successful pause forms make status report a "paused: until" line. A resume afterwards
    // must bring it back to "paused: no".
    if (r.code == 0 && args.first() == "pause") {
        const Result st = run(dir, {"status"});
        QVERIFY2(st.lines.filter(QRegularExpression("^paused: until ")).size() == 1, qPrintable(st.lines.join('\n')));
        QCOMPARE(run(dir, {"resume"}).code, 0);
        QVERIFY(run(dir, {"status"}).lines.contains("paused: no"));
    }
}

void TestCliHealth::outputChoice()
{
    QTemporaryDir dir;
    const QString config = ProgramFolder(dir.path()).config();
    // The chosen sink name is stored in Config.ini. Setting "default" stores nothing, so it reads
    // back as an empty string.
    QCOMPARE(run(dir, {"output", "set", "alsa_output.hdmi"}).code, 0);
    QCOMPARE(health::readChosenSink(config), QStringLiteral("alsa_output.hdmi"));
    QCOMPARE(run(dir, {"output", "set", "default"}).code, 0);
    QCOMPARE(health::readChosenSink(config), QString());
    const Result list = run(dir, {"output", "list"});
    // Listing outputs needs a sound server, and none answers in the tests, so the program exits
    // with 1 and puts the reason on stderr.
    QCOMPARE(list.code, 1);
    QVERIFY(list.err.contains("no sound server"));
    // A missing subcommand or a missing sink name is a usage error (2), not a failure (1).
    QCOMPARE(run(dir, {"output"}).code, 2);
    QCOMPARE(run(dir, {"output", "set"}).code, 2);
}

QTEST_GUILESS_MAIN(TestCliHealth)
#include "tst_cli_health.moc"
