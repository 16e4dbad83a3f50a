// libpulse against a private sound server of the test's own: two null sinks (they play
// nowhere), one muted with pactl, the chosen one removed while watching. The server is a child
// of the test, on a socket in a temporary folder, and ends with the test.
#include "health/core/SoundHealth.h"
#include "health/pulse/PulseSoundSource.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace lq;
using namespace lq::health;

// The slots share one server started in initTestCase, and QtTest runs them in the order declared,
// so serverGoneIsNoServer, which stops that server, has to stay last.
class TestHealthPulse : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_server;
    // Holds the caller's PULSE_SERVER so that cleanupTestCase can set it back after the test has
    // pointed it at its own socket.
    QByteArray m_oldServer;

    // True only when pactl ends on its own within 10 s with exit code 0; a timeout, a crash or a
    // nonzero code all count as failure. The child inherits this process's environment, so it
    // reaches the server named by the PULSE_SERVER set in initTestCase.
    bool pactl(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty())
            QSKIP("pulseaudio and pactl are needed");
        const QString socket = m_dir.filePath("native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The runtime and home folders both point into the temporary folder, so the server keeps
        // its files there and not in the user's session.
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        env.insert("HOME", m_dir.path());
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        // With -n no default configuration is loaded, only the two null sinks and an anonymous
        // unix socket. daemonize=no keeps the server a child that terminate() can reach, and the
        // exit flags stop it quitting while idle.
        m_server.start("pulseaudio",
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                        "--disable-shm=yes", "--load=module-null-sink sink_name=lqa",
                        "--load=module-null-sink sink_name=lqb",
                        "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"});
        // Started only means the process was launched, and its socket may not answer yet; hence
        // the retried pactl info below.
        QVERIFY(m_server.waitForStarted(10000));
        m_oldServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(pactl({"info"}), 15000);
        // readsSinksDefaultMuteAndVolume expects lqa to be the default.
        QVERIFY(pactl({"set-default-sink", "lqa"}));
    }

    void cleanupTestCase()
    {
        qputenv("PULSE_SERVER", m_oldServer);
        // serverGoneIsNoServer may already have stopped the server. kill follows only if terminate
        // is not obeyed within 5 s.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
    }

    void readsSinksDefaultMuteAndVolume()
    {
        QVERIFY(pactl({"set-sink-mute", "lqb", "1"}));
        QVERIFY(pactl({"set-sink-volume", "lqa", "5%"}));
        PulseSoundSource source;
        const SoundState s = source.read();
        QVERIFY(s.server);
        QCOMPARE(s.defaultSink, QStringLiteral("lqa"));
        QVERIFY(s.sink("lqa") && s.sink("lqb"));
        QCOMPARE(s.sink("lqa")->volumePercent, 5);
        QVERIFY(!s.sink("lqa")->muted);
        QVERIFY(s.sink("lqb")->muted);
        // With no chosen sink, the default lqa is judged, so lqb's mute is not reported; naming
        // lqb judges lqb alone.
        QCOMPARE(soundProblems(s), QStringList{"volume 5 %"});
        QCOMPARE(soundProblems(s, "lqb"), QStringList{"muted"});
        // Read-only: what the test set is still there.
        QVERIFY(pactl({"set-sink-volume", "lqa", "80%"}));
        // A fresh read shows the new volume, so each read asks the server again instead of keeping
        // an earlier answer.
        QCOMPARE(source.read().sink("lqa")->volumePercent, 80);
    }

    void watchSeesTheChosenSinkGo()
    {
        PulseSoundSource source;
        std::atomic<int> events{0};
        source.watch([&events] { ++events; });
        QTest::qWait(300); // subscribed
        // The baseline is taken after the wait for the subscription, so only events that follow
        // the mute count.
        const int before = events;
        QVERIFY(pactl({"set-sink-mute", "lqa", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(events > before, 5000);
        // Unmuted again so that lqa is left as the later checks expect.
        QVERIFY(pactl({"set-sink-mute", "lqa", "0"}));

        // The chosen sink removed: the bells fall back to the default, and the problem is said.
        QProcess list;
        list.start("pactl", {"list", "short", "modules"});
        QVERIFY(list.waitForFinished(10000));
        QString module;
        // The module index is the first tab-separated column of the line whose arguments name lqb.
        for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n')) {
            if (line.contains("sink_name=lqb"))
                module = line.section('\t', 0, 0);
        }
        QVERIFY(!module.isEmpty());
        const int beforeRemove = events;
        QVERIFY(pactl({"unload-module", module}));
        QTRY_VERIFY_WITH_TIMEOUT(events > beforeRemove, 5000);
        const SoundState s = source.read();
        QVERIFY(!s.sink("lqb"));
        // An empty device means the default sink plays.
        QCOMPARE(outputDevice(&s, "lqb"), QString());
        QCOMPARE(soundProblems(s, "lqb"), QStringList{"chosen output lqb missing, default used"});
    }

    void serverGoneIsNoServer()
    {
        m_server.terminate();
        QVERIFY(m_server.waitForFinished(10000));
        // A 1500 ms timeout: the read must report no server before that timeout runs out.
        PulseSoundSource source(1500);
        QElapsedTimer t;
        t.start();
        QVERIFY(!source.read().server);
        QVERIFY(t.elapsed() < 1500);
    }
};

QTEST_GUILESS_MAIN(TestHealthPulse)
#include "tst_health_pulse.moc"
