/*
 * Starts the real program twice under a private Xvfb display and checks that the second start
 * shows a box titled 错误 without opening a main window, ends with code 0 once Return closes the
 * box, and leaves the first instance running. initTestCase installs a copy of the program in a
 * temporary folder and starts Xvfb, reading the display number that Xvfb writes to its standard
 * output. Every child process, including each xdotool call, gets that display through
 * environment(). Windows are found by exact title with xdotool search, and cleanupTestCase stops
 * the X server, killing it if it has not ended within five seconds.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/ProgramCopy.h"

// The real executable, twice, on a private X server: the second start shows its message box
// and ends once the box is closed; the first goes on. Skipped where Xvfb or xdotool is missing.
class TestSecondInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The X server started in initTestCase; it runs for the whole test case.
    QProcess m_xvfb;
    // The display name, a colon followed by the number Xvfb reported.
    QString m_display;
    QString m_xdotool;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = lq::test::programEnvironment(m_dir.path());
        env.insert("DISPLAY", m_display);
        // Forces the xcb platform so the program draws on the Xvfb display.
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    // Window ids whose whole title is `title`.
    QStringList windowsTitled(const QString& title) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        // The title is escaped and anchored, so regular-expression characters match literally and
        // only whole titles count.
        p.start(m_xdotool, {"search", "--name", "^" + QRegularExpression::escape(title) + "$"});
        p.waitForFinished(5000);
        // A failed or timed-out search produces no output and so an empty list.
        return QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    void xdotool(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(m_xdotool, args);
        p.waitForFinished(5000);
    }

    bool waitForWindow(const QString& title, int ms = 20000) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (!windowsTitled(title).isEmpty())
                return true;
            // Polls every 200 ms until the window appears or ms milliseconds have passed.
            QTest::qWait(200);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        m_xdotool = QStandardPaths::findExecutable("xdotool");
        if (xvfb.isEmpty() || m_xdotool.isEmpty())
            QSKIP("needs Xvfb and xdotool");
        QVERIFY(m_dir.isValid());
        QVERIFY(!lq::test::installProgramCopy(m_dir.path(), QStringLiteral(LINGQUAN_EXE)).isEmpty());

        // -displayfd 1 makes Xvfb pick a free display and write its number to file descriptor 1,
        // the standard output read below.
        m_xvfb.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        QVERIFY(m_xvfb.waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        // Waits up to ten seconds for that line before reading it.
        while (!m_xvfb.canReadLine() && t.elapsed() < 10000)
            m_xvfb.waitForReadyRead(500);
        const QString number = QString::fromLatin1(m_xvfb.readLine()).trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb reported no display");
        m_display = u':' + number;
    }

    void secondStartShowsTheMessageAndEnds()
    {
        const QString exe = m_dir.filePath("prog/lingquan");
        const QString caption = QStringLiteral("铃泉MP3音乐定时播放器2.0.0.27 Beta1");

        QProcess first;
        first.setProcessEnvironment(environment());
        first.start(exe, {});
        QVERIFY(first.waitForStarted(5000));
        QVERIFY2(waitForWindow(caption), "the first instance's window did not appear");

        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(exe, {});
        QVERIFY(second.waitForStarted(5000));
        QVERIFY2(waitForWindow(QStringLiteral("错误")), "the second instance showed no box titled 错误");
        // It waits for the box to be closed and created no window of its own.
        QCOMPARE(second.state(), QProcess::Running);
        // Exactly one main window exists, so the second start opened none of its own.
        QCOMPARE(windowsTitled(caption).size(), 1);

        const QString box = windowsTitled(QStringLiteral("错误")).first();
        // Focuses the box before sending Return, so the key press reaches its default button.
        xdotool({"windowfocus", "--sync", box});
        xdotool({"key", "--window", box, "Return"});
        QVERIFY2(second.waitForFinished(10000), "the second instance did not end after its box closed");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // The first goes on as it was.
        QTest::qWait(300);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(windowsTitled(caption).size(), 1);
        // The first instance is killed rather than closed.
        first.kill();
        first.waitForFinished(5000);
    }

    void cleanupTestCase()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000))
                m_xvfb.kill();
        }
    }
};

// The test itself needs no GUI; only the child processes draw on the X server.
QTEST_GUILESS_MAIN(TestSecondInstance)
#include "tst_secondinstance.moc"
