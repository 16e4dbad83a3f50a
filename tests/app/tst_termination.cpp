#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The real executable stopped by a signal, as a session logging out or a service manager
// stops it: it must end as its own quit ends it, with the journal's program-end line, not as
// a crash does.
class TestTermination : public QObject
{
    Q_OBJECT

    static QByteArray journal(const QTemporaryDir& dir)
    {
        QFile f(dir.filePath("prog/RingJournal.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void signalEndsTheProgramWithItsEndLine_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalEndsTheProgramWithItsEndLine()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* sub : {"prog", "home", "config", "run"})
            QVERIFY(QDir(dir.path()).mkpath(sub));
        QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A copy of the program in a folder of its own (it keeps its data beside itself), kept
        // from registering at logon or ever shutting the machine down.
        const QString exe = dir.filePath("prog/lingquan");
        QVERIFY(QFile::copy(QStringLiteral(LINGQUAN_EXE), exe));
        QFile config(dir.filePath("prog/Config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[base]\r\nAutoStart=0\r\nShotdown=0\r\nShotdownHint=0\r\n");
        config.close();

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("PULSE_SERVER", "unix:/nonexistent/lingquan-test-pulse");
        env.insert("LINGQUAN_AUDIO_SINK", "fakesink sync=true");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        program.setProcessEnvironment(env);
        program.start(exe, {});
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(journal(dir).contains("\tprogram-start\t"), 20000);
        QVERIFY(!journal(dir).contains("\tprogram-end\t"));

        ::kill(pid_t(program.processId()), signal);
        QVERIFY2(program.waitForFinished(15000), "the program did not end on the signal");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QByteArray lines = journal(dir);
        QVERIFY2(lines.indexOf("\tprogram-end\t") > lines.indexOf("\tprogram-start\t"), lines.constData());
    }
};

QTEST_GUILESS_MAIN(TestTermination)
#include "tst_termination.moc"
