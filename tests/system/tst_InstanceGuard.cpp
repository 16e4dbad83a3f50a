// The instance guard across real processes: a second start is refused while the first runs,
// and the guard is free again after the first ended, was killed, or crashed.
#include "system/core/InstanceGuard.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace lq;

namespace {

const QString kName = QStringLiteral("CHIMELMP3play");

// One run of the holder process with its runtime folder pointed at `runtimeDir`.
class Holder
{
public:
    // `arguments`: the application name the holder records in the lock, when given.
    explicit Holder(const QString& runtimeDir, const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QStringLiteral(LQ_GUARD_HOLDER));
        m_process.setArguments(arguments);
        m_process.start();
    }
    ~Holder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The holder's answer: "acquired" or "refused" (empty when none came in time).
    QString answer()
    {
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("<not started>");
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < 10000 && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(200);
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

} // namespace

class TestInstanceGuard : public QObject
{
    Q_OBJECT
private slots:
    void secondProcessRefusedWhileFirstHolds()
    {
        QTemporaryDir runtime;
        Holder first(runtime.path());
        QCOMPARE(first.answer(), QStringLiteral("acquired"));
        QVERIFY(QFileInfo::exists(runtime.filePath(kName + QStringLiteral(".lock"))));

        Holder second(runtime.path());
        QCOMPARE(second.answer(), QStringLiteral("refused"));
        QVERIFY(second.process().waitForFinished(10000));
        QCOMPARE(second.process().exitCode(), 3);
    }

    void freedWhenTheHolderEnds()
    {
        QTemporaryDir runtime;
        {
            Holder first(runtime.path());
            QCOMPARE(first.answer(), QStringLiteral("acquired"));
            first.process().closeWriteChannel();
            QVERIFY(first.process().waitForFinished(10000));
            QCOMPARE(first.process().exitCode(), 0);
        }
        Holder next(runtime.path());
        QCOMPARE(next.answer(), QStringLiteral("acquired"));
    }

    void freedAfterTheHolderWasKilled()
    {
        QTemporaryDir runtime;
        Holder first(runtime.path());
        QCOMPARE(first.answer(), QStringLiteral("acquired"));
        first.process().kill();
        QVERIFY(first.process().waitForFinished(10000));
        // The killed holder could not clean up: its lock file is still there, and must not count.
        QVERIFY(QFileInfo::exists(runtime.filePath(kName + QStringLiteral(".lock"))));

        Holder next(runtime.path());
        QCOMPARE(next.answer(), QStringLiteral("acquired"));
        Holder third(runtime.path());
        QCOMPARE(third.answer(), QStringLiteral("refused"));
    }

    void anOldLockOfALiveHolderStillRefuses()
    {
        // A program that has run for hours keeps its guard.
        QTemporaryDir runtime;
        Holder first(runtime.path());
        QCOMPARE(first.answer(), QStringLiteral("acquired"));
        QFile lock(runtime.filePath(kName + QStringLiteral(".lock")));
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-6 * 3600),
                                 QFileDevice::FileModificationTime));
        lock.close();

        Holder second(runtime.path());
        QCOMPARE(second.answer(), QStringLiteral("refused"));
    }

    void aRefusedStartLearnsWhatHoldsTheGuard()
    {
        QTemporaryDir runtime;
        Holder service(runtime.path(), {QStringLiteral("lingquanctl:lingquan-bells.service")});
        QCOMPARE(service.answer(), QStringLiteral("acquired"));
        {
            LockFileInstanceGuard guard(kName, runtime.path());
            QVERIFY(!guard.tryAcquire());
            QCOMPARE(guard.holderName(), QStringLiteral("lingquanctl:lingquan-bells.service"));
        }
        service.process().kill();
        QVERIFY(service.process().waitForFinished(10000));
        const QString record = runtime.filePath(kName + QStringLiteral(".lock.holder"));
        QVERIFY(QFileInfo::exists(record)); // the killed holder could not remove it

        // The next holder's own record replaces it.
        Holder window(runtime.path(), {QStringLiteral("window")});
        QCOMPARE(window.answer(), QStringLiteral("acquired"));
        {
            LockFileInstanceGuard guard(kName, runtime.path());
            QVERIFY(!guard.tryAcquire());
            QCOMPARE(guard.holderName(), QStringLiteral("window"));
        }
        // A record that names another process than the lock's holder does not count.
        QFile stale(record);
        QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stale.write("1\nlingquanctl:lingquan-bells.service\n");
        stale.close();
        LockFileInstanceGuard guard(kName, runtime.path());
        QVERIFY(!guard.tryAcquire());
        QCOMPARE(guard.holderName(), QString());

        // A holder that ends in order takes its record with it.
        window.process().closeWriteChannel();
        QVERIFY(window.process().waitForFinished(10000));
        QVERIFY(!QFileInfo::exists(record));
    }

    void sameProcessSecondGuardRefused()
    {
        QTemporaryDir dir;
        auto first = std::make_unique<LockFileInstanceGuard>(kName, dir.path());
        QVERIFY(first->tryAcquire());
        QVERIFY(first->isHeld());
        QVERIFY(first->tryAcquire()); // holding it already is no refusal
        LockFileInstanceGuard second(kName, dir.path());
        QVERIFY(!second.tryAcquire());
        first.reset();
        QVERIFY(second.tryAcquire());
    }

    void noWritableFolderLetsTheStartGoOn()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LockFileInstanceGuard guard(kName, dir.filePath(QStringLiteral("file/sub")));
        QVERIFY(guard.tryAcquire());
        QVERIFY(!guard.isHeld());
    }

    void defaultPath()
    {
        QTemporaryDir runtime;
        const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
        auto restore = qScopeGuard([&] {
            if (had)
                qputenv("XDG_RUNTIME_DIR", old);
            else
                qunsetenv("XDG_RUNTIME_DIR");
        });
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QCOMPARE(LockFileInstanceGuard::defaultLockFilePath(kName),
                 runtime.filePath(kName + QStringLiteral(".lock")));
        qunsetenv("XDG_RUNTIME_DIR");
#ifdef Q_OS_UNIX
        QCOMPARE(LockFileInstanceGuard::defaultLockFilePath(kName),
                 QDir::tempPath() + QStringLiteral("/CHIMELMP3play-%1.lock").arg(::getuid()));
#endif
    }
};

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "tst_InstanceGuard.moc"
