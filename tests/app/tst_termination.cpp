#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/ProgramCopy.h"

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
        const QString exe = lq::test::installProgramCopy(dir.path(), QStringLiteral(LINGQUAN_EXE));
        QVERIFY(!exe.isEmpty());

        QProcess program;
        QProcessEnvironment env = lq::test::programEnvironment(dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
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
