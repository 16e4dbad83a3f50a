// The schedule tab and the file under it: another program's write during a switch, a file
// deleted from outside before a save, and what the user is told when the file refuses a write.
#include "tests/schedule/tst_scheduletab_fixture.h"
#include "tests/support/FakeFileLayer.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"

#include "storage/files/FileLayer.h"
#include "storage/files/WriteLock.h"

#include <QFile>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <cerrno>
#include <cstring>

using namespace lq;
using namespace lq::test;
using Kind = ScriptedPrompter::Kind;

namespace {

// Another program that takes the writers' lock of `dataFile`'s folder, says "held", runs
// `script` (a shell command; its input is this object's) while it holds it and then lets go.
struct LockHolder
{
    QProcess process;

    bool start(const QString& dataFile, const QString& script)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("flock"), {storage::WriteLock::lockFileFor(dataFile), QStringLiteral("sh"),
                                                QStringLiteral("-c"), QStringLiteral("echo held; ") + script});
        if (!process.waitForStarted(5000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!process.canReadLine() && waited.elapsed() < 5000)
            process.waitForReadyRead(100);
        return process.readLine().trimmed() == "held";
    }
    ~LockHolder()
    {
        // A script that reads its input ends when the input closes.
        process.closeWriteChannel();
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

class TestScheduleTabStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScheduleTabEnv> env;
    QString a, b;

    QString fileLine(const char* section, const QString& key) const
    {
        return ini::readString(env->file(), QString::fromLatin1(section), key, QStringLiteral("<none>"));
    }
    void addFiles(const QStringList& lines)
    {
        env->picker.results << FakeTrackPicker::confirmed(1, lines);
        env->click("btnMusicAdd");
    }
    void setTime(const QTime& t) { env->child<QTimeEdit>("dtpTime")->setTime(t); }
    QStringList keysOf(const NameValueList& list) const
    {
        QStringList keys;
        for (int i = 0; i < list.count(); ++i)
            keys << list.nameAt(i);
        return keys;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<ScheduleTabEnv>();
        QVERIFY(env->dir.isValid());
        env->library.addFiles({QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b.wav")});
        a = env->numberOf(QStringLiteral("/music/a.mp3"));
        b = env->numberOf(QStringLiteral("/music/b.wav"));
        env->makeTab();
    }
    void cleanup() { env.reset(); }

    // A companion holds the writers' lock and changes the entry's tracks just as the user
    // switches the entry off: the switch is made to the entry as the companion left it.
    void switchKeepsAWriteMadeMeanwhile()
    {
        env->storeEntry("8:00:00", "1,0," + a, "1,1,1,0,,");
        env->scheduler.reloadTimeList();
        env->tab->loadTimeList();

        QByteArray changed = fileBytes(env->file());
        const QByteArray line = ("8:00:00=1,0," + a).toLatin1();
        QVERIFY(changed.contains(line + "\r\n"));
        changed.replace(line + "\r\n", line + ',' + b.toLatin1() + "\r\n");
        const QString staged = env->dir.filePath(QStringLiteral("staged.ini"));
        QVERIFY(writeFileBytes(staged, changed));

        LockHolder companion;
        QVERIFY(companion.start(env->file(), QStringLiteral("sleep 0.3; cp '%1' '%2.new' && mv '%2.new' '%2'")
                                                 .arg(staged, env->file())));
        env->row("8:00:00")->setCheckState(0, Qt::Unchecked);
        QVERIFY(companion.process.waitForFinished(5000));

        QVERIFY2(env->prompter.shown.isEmpty(), qPrintable(env->prompter.shown.value(0).text));
        QCOMPARE(fileLine("Time", "8:00:00"), "0,0," + a + "," + b);
        QCOMPARE(env->scheduler.timeList().value("8:00:00"), "0,0," + a + "," + b);
        QCOMPARE(env->row("8:00:00")->checkState(0), Qt::Unchecked);
    }

    // The file deleted from outside (no follower told the window yet): after the next save the
    // tab shows what the file holds and what the due check holds, nothing more.
    void saveAfterTheFileWasDeleted()
    {
        env->storeEntry("8:00:00", "1,0," + a, "1,1,1,0,,");
        env->storeEntry("9:00:00", "1,0," + b, "1,1,1,0,,");
        env->scheduler.reloadTimeList();
        env->tab->loadTimeList();
        QCOMPARE(env->captions(), QStringList({"8:00:00", "9:00:00"}));

        QVERIFY(QFile::remove(env->file()));
        addFiles({a + "=a.mp3"});
        setTime(QTime(10, 0, 0));
        env->click("btnSave");

        const QStringList inFile = ini::readSection(env->file(), "Time");
        QCOMPARE(inFile, QStringList{"10:00:00"});
        QCOMPARE(env->captions(), inFile);
        QCOMPARE(keysOf(env->scheduler.timeList()), inFile);

        // The same after a switch and a deletion.
        QVERIFY(QFile::remove(env->file()));
        env->row("10:00:00")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(env->captions(), QStringList());
        QCOMPARE(keysOf(env->scheduler.timeList()), QStringList());
    }

    // A refused write names the file and, on a line of its own, the store's reason.
    void refusedWriteShowsTheReason_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason"); // a part of the reason; empty: any reason
        QTest::newRow("value too long") << "long" << "bytes long";
        QTest::newRow("lock busy") << "lock" << "locked";
        QTest::newRow("disk full") << "full" << QString::fromLocal8Bit(std::strerror(ENOSPC));
        QTest::newRow("read-only") << "read-only" << QString();
    }
    void refusedWriteShowsTheReason()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        env->storeEntry("8:00:00", "1,0," + a, "1,1,1,0,,");
        env->scheduler.reloadTimeList();
        env->tab->loadTimeList();
        setTime(QTime(9, 0, 0));
        if (cause == u"long") {
            // More library numbers than a value can hold.
            QStringList lines;
            for (int i = 0; i < 400; ++i)
                lines << QStringLiteral("%1=t%1.mp3").arg(100000 + i);
            addFiles(lines);
        } else {
            addFiles({a + "=a.mp3"});
        }
        const QByteArray before = fileBytes(env->file());

        LockHolder holder;
        FakeFileLayer full;
        full.failAt(FakeFileLayer::Write, 1, ENOSPC);
        std::optional<storage::ScopedFileLayer> useFull;
        std::optional<ReadOnlyGuard> fileGuard, dirGuard;
        if (cause == u"lock") {
            QVERIFY(holder.start(env->file(), QStringLiteral("read line")));
        } else if (cause == u"full") {
            useFull.emplace(full);
        } else if (cause == u"read-only") {
            fileGuard.emplace(env->file());
            if (!fileGuard->active())
                QSKIP(qPrintable(fileGuard->reason()));
            dirGuard.emplace(env->dir.path());
            if (!dirGuard->active())
                QSKIP(qPrintable(dirGuard->reason()));
        }

        QElapsedTimer took;
        took.start();
        env->click("btnSave");
        // A window never waits long for another program.
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!env->prompter.shown.isEmpty());
        const ScriptedPrompter::Shown shown = env->prompter.shown.last();
        QCOMPARE(shown.kind, Kind::MainError);
        const QStringList lines = shown.text.split(u'\n');
        QCOMPARE(lines.value(0), QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(env->file()));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(!lines.at(1).isEmpty() && lines.at(1).contains(reason), qPrintable(lines.at(1)));
        QCOMPARE(env->captions(), QStringList{"8:00:00"});
        useFull.reset();
        QCOMPARE(fileBytes(env->file()), before);
    }
};

QTEST_MAIN(TestScheduleTabStore)
#include "tst_scheduletab_store.moc"
