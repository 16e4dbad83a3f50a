// The running due check follows changes other programs make to its data files: the change
// source and the clock are fakes, the files are real. What another program wrote reaches the
// next tick; what cannot be read leaves the bells as they were.
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/DataFollower.h"
#include "schedule/core/LookAhead.h"
#include "schedule/core/Scheduler.h"
#include "storage/files/FileChangeSource.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lq;
using test::writeFileBytes;

namespace {

QDateTime at(const QString& hms)
{
    return QDateTime(QDate(2024, 5, 6), QTime::fromString(hms, QStringLiteral("hh:mm:ss.zzz")));
}

// A program folder with two library tracks, the due check with its look-ahead on a fake clock
// and device, and the follower listening to a change source the test fires.
struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    test::FakeClock clock{at("07:59:00.005")};
    test::FakeMediaDevice device;
    Player player{device};
    Library library{folder};
    Holidays holidays{folder};
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<LookAhead> lookAhead;
    storage::FileChangeSource changes;
    std::unique_ptr<DataFollower> follower;
    QStringList tracks; // the library numbers of a.wav and b.wav
    QStringList starts; // "key planned"

    Rig()
    {
        for (const char* name : {"a.wav", "b.wav"}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            if (!writeFileBytes(path, "RIFF"))
                qFatal("cannot write a track");
            library.addFiles({path});
        }
        for (int i = 0; i < library.musicLib().count(); ++i)
            tracks << library.musicLib().nameAt(i);
        scheduler = std::make_unique<Scheduler>(clock, folder, player, holidays, library);
        lookAhead = std::make_unique<LookAhead>(clock, *scheduler, player, library, folder);
        follower = std::make_unique<DataFollower>(changes, folder, *scheduler, library, holidays);
        QObject::connect(scheduler.get(), &Scheduler::entryStarted,
                         [this](const QString& key, const QDateTime& planned, const QDateTime&) {
                             starts << key + u' ' + planned.toString(QStringLiteral("hh:mm:ss"));
                         });
    }

    // Stores an entry as another program would (the fake source tells nobody yet).
    void put(const QString& key, const QString& value, const QString& params = QStringLiteral("1,1,1,0,,"))
    {
        QVERIFY(ini::writeString(folder.timeMusicList(), QStringLiteral("Time"), key, value));
        QVERIFY(ini::writeString(folder.timeMusicList(), QStringLiteral("TimeParams"), key, params));
    }
    void remove(const QString& key)
    {
        QVERIFY(ini::deleteKey(folder.timeMusicList(), QStringLiteral("Time"), key));
        QVERIFY(ini::deleteKey(folder.timeMusicList(), QStringLiteral("TimeParams"), key));
    }

    void load()
    {
        library.load();
        holidays.reload();
        scheduler->reloadTimeList();
    }

    // The change source reports `path`; returns how the follower took it: "reloaded",
    // "unreadable", or "nothing" when it did not answer in time.
    QString announceChange(const QString& path)
    {
        QSignalSpy schedule(follower.get(), &DataFollower::timeMusicListReloaded);
        QSignalSpy config(follower.get(), &DataFollower::configReloaded);
        QSignalSpy bad(follower.get(), &DataFollower::fileUnreadable);
        Q_EMIT changes.fileChanged(path);
        if (!QTest::qWaitFor([&] { return schedule.count() + config.count() + bad.count() > 0; }, 5000))
            return QStringLiteral("nothing");
        return bad.isEmpty() ? QStringLiteral("reloaded") : QStringLiteral("unreadable");
    }

    void tickAt(const QString& hms)
    {
        clock.set(at(hms));
        scheduler->tick();
    }

    QString lastPrepared() const { return device.prepared.isEmpty() ? QString() : device.prepared.last(); }
};

} // namespace

class SchedulerFollowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outsideChangeReachesTheNextTick_data()
    {
        QTest::addColumn<QString>("change"); // what the other program does to "8:00:05"
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("added") << "add" << QStringList{"8:00:05 08:00:05"};
        QTest::newRow("disabled") << "disable" << QStringList{};
        QTest::newRow("deleted") << "delete" << QStringList{};
        QTest::newRow("enabled") << "enable" << QStringList{"8:00:05 08:00:05"};
        QTest::newRow("moved a second later") << "move" << QStringList{"8:00:06 08:00:06"};
        QTest::newRow("now on weekends only") << "weekend" << QStringList{};
    }

    void outsideChangeReachesTheNextTick()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        Rig rig;
        if (change != u"add")
            rig.put("8:00:05", change == u"enable" ? "0,1," + rig.tracks[0] : "1,1," + rig.tracks[0]);
        rig.load();
        rig.tickAt("08:00:00.005");
        rig.tickAt("08:00:01.005");

        // A second before its announcement, four before its second.
        if (change == u"add" || change == u"enable")
            rig.put("8:00:05", "1,1," + rig.tracks[0]);
        else if (change == u"disable")
            rig.put("8:00:05", "0,1," + rig.tracks[0]);
        else if (change == u"delete")
            rig.remove("8:00:05");
        else if (change == u"move") {
            rig.remove("8:00:05");
            rig.put("8:00:06", "1,1," + rig.tracks[0]);
        } else if (change == u"weekend")
            rig.put("8:00:05", "1,1," + rig.tracks[0], "1,1,1,1,0000011,");
        QCOMPARE(rig.announceChange(rig.folder.timeMusicList()), QStringLiteral("reloaded"));

        for (const char* t : {"08:00:02.005", "08:00:03.005", "08:00:04.005", "08:00:05.005", "08:00:06.005",
                              "08:00:07.005"})
            rig.tickAt(QString::fromLatin1(t));
        QCOMPARE(rig.starts, expected);
        // The look-ahead got ready exactly what started, a second ahead.
        QCOMPARE(rig.device.prepared.size(), int(expected.size()));
        QCOMPARE(int(rig.device.calls.count("play")), int(expected.size()));
    }

    void changeAfterTheAnnouncement_data()
    {
        QTest::addColumn<QString>("newValue"); // "" for the entry deleted
        QTest::addColumn<int>("newTrack");     // the track that must start; -1 none
        QTest::newRow("unticked") << "0,1,%1" << -1;
        QTest::newRow("deleted") << "" << -1;
        QTest::newRow("other track") << "1,1,%2" << 1;
        QTest::newRow("unchanged") << "1,1,%1" << 0;
    }

    void changeAfterTheAnnouncement()
    {
        // Changed a second before its second: the entry was already announced and its first
        // track got ready; the track got ready goes, or the new one is got ready instead.
        QFETCH(QString, newValue);
        QFETCH(int, newTrack);
        Rig rig;
        rig.put("8:00:05", "1,1," + rig.tracks[0]);
        rig.load();
        rig.tickAt("08:00:03.005");
        rig.tickAt("08:00:04.005");
        QCOMPARE(rig.device.prepared.size(), 1);
        const QString first = rig.lastPrepared();
        QVERIFY(first.endsWith("a.wav@995"));

        rig.clock.set(at("08:00:04.200"));
        if (newValue.isEmpty())
            rig.remove("8:00:05");
        else
            rig.put("8:00:05", QString(newValue).replace("%1", rig.tracks[0]).replace("%2", rig.tracks[1]));
        QCOMPARE(rig.announceChange(rig.folder.timeMusicList()), QStringLiteral("reloaded"));
        if (newTrack < 0) {
            QCOMPARE(rig.lastPrepared(), QStringLiteral("@-1"));
        } else if (newTrack == 0) {
            QCOMPARE(rig.device.prepared, QStringList{first}); // left alone, not got ready again
        } else {
            QVERIFY2(rig.lastPrepared().endsWith("b.wav@800"), qPrintable(rig.lastPrepared()));
        }
        rig.tickAt("08:00:05.005");
        rig.tickAt("08:00:06.005");
        if (newTrack < 0) {
            QVERIFY(rig.starts.isEmpty());
            QVERIFY(rig.device.played.isEmpty());
        } else {
            QCOMPARE(rig.starts, QStringList{"8:00:05 08:00:05"});
            QCOMPARE(rig.device.played.size(), 1);
            QVERIFY(rig.device.played.first().endsWith(newTrack == 0 ? "a.wav" : "b.wav"));
        }
    }

    // Told further ahead for an output behind a buffer: the nearest bell first, one at a
    // time, and a change inside the span reaches the look-ahead at once.
    void announcedFurtherAhead_data()
    {
        QTest::addColumn<QStringList>("keys");       // entries at these seconds (a.wav)
        QTest::addColumn<QString>("addedAt");        // an entry at 8:00:05 stored then ("" none)
        QTest::addColumn<QStringList>("prepared");   // "file@ms ahead", in order
        QTest::newRow("one bell") << QStringList{"8:00:05"} << "" << QStringList{"a.wav@1995"};
        QTest::newRow("two bells a second apart")
            << QStringList{"8:00:05", "8:00:06"} << "" << QStringList{"a.wav@1995", "a.wav@995"};
        QTest::newRow("added inside the span") << QStringList{} << "08:00:03.300" << QStringList{"a.wav@1700"};
    }
    void announcedFurtherAhead()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, addedAt);
        QFETCH(QStringList, prepared);
        Rig rig;
        for (const QString& key : keys)
            rig.put(key, "1,1," + rig.tracks[0]);
        rig.load();
        rig.scheduler->setAnnounceSeconds(2);
        rig.tickAt("08:00:02.005");
        rig.tickAt("08:00:03.005");
        if (!addedAt.isEmpty()) {
            rig.clock.set(at(addedAt));
            rig.put("8:00:05", "1,1," + rig.tracks[0]);
            QCOMPARE(rig.announceChange(rig.folder.timeMusicList()), QStringLiteral("reloaded"));
        }
        for (const char* t : {"08:00:04.005", "08:00:05.005", "08:00:06.005", "08:00:07.005"})
            rig.tickAt(QString::fromLatin1(t));
        QStringList got;
        for (const QString& p : std::as_const(rig.device.prepared))
            got << p.mid(p.lastIndexOf(u'/') + 1);
        QCOMPARE(got, prepared);
        QCOMPARE(rig.starts.size(), qMax<qsizetype>(keys.size(), addedAt.isEmpty() ? 0 : 1));
        QCOMPARE(int(rig.device.calls.count("play")), int(rig.starts.size()));
    }

    void unreadableFileKeepsWhatWasLoaded_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: the file is deleted
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        QTest::newRow("cut multi-byte text") << QByteArray("[Time]\r\n8:00:05=1,1,1\r\n[Music]\r\n1=\xc9");
        QTest::newRow("deleted") << QByteArray();
    }

    void unreadableFileKeepsWhatWasLoaded()
    {
        QFETCH(QByteArray, bytes);
        Rig rig;
        rig.put("8:00:05", "1,1," + rig.tracks[0]);
        rig.load();
        const QStringList lines = rig.scheduler->timeList().lines();
        const int libraryCount = rig.library.musicLib().count();
        QSignalSpy bad(rig.follower.get(), &DataFollower::fileUnreadable);

        if (bytes.isEmpty())
            QVERIFY(QFile::remove(rig.folder.timeMusicList()));
        else
            QVERIFY(writeFileBytes(rig.folder.timeMusicList(), bytes));
        QCOMPARE(rig.announceChange(rig.folder.timeMusicList()), QStringLiteral("unreadable"));
        QCOMPARE(bad.count(), 1);
        QCOMPARE(bad.first().at(0).toString(), rig.folder.timeMusicList());
        // Said once: the same bad file reported again says nothing more.
        Q_EMIT rig.changes.fileChanged(rig.folder.timeMusicList());
        QTest::qWait(100);
        QCOMPARE(bad.count(), 1);
        QCOMPARE(rig.scheduler->timeList().lines(), lines);
        QCOMPARE(rig.library.musicLib().count(), libraryCount);

        // The bell rings from what was loaded, its parameters included: the due check reads no
        // file at its second.
        rig.tickAt("08:00:04.005");
        rig.tickAt("08:00:05.005");
        QCOMPARE(rig.starts, QStringList{"8:00:05 08:00:05"});

        // Readable again: taken over, and a later bad file is reported again.
        QVERIFY(writeFileBytes(rig.folder.timeMusicList(), "[Time]\r\n8:00:09=1,1,1\r\n"));
        QCOMPARE(rig.announceChange(rig.folder.timeMusicList()), QStringLiteral("reloaded"));
        QCOMPARE(rig.scheduler->timeList().lines(), QStringList{"8:00:09=1,1,1"});
        QCOMPARE(rig.library.musicLib().count(), 0);
        QVERIFY(writeFileBytes(rig.folder.timeMusicList(), QByteArray("\0\0", 2)));
        QCOMPARE(rig.announceChange(rig.folder.timeMusicList()), QStringLiteral("unreadable"));
        QCOMPARE(bad.count(), 2);
    }

    void outsideHolidayReachesTheNextTick()
    {
        Rig rig;
        rig.put("8:00:05", "1,0," + rig.tracks[0]); // rings on holidays off
        rig.load();
        QVERIFY(writeFileBytes(rig.folder.config(), "[Holiday]\r\n5-6=5-6\r\n"));
        QCOMPARE(rig.announceChange(rig.folder.config()), QStringLiteral("reloaded"));
        QCOMPARE(rig.holidays.list().count(), 1);
        for (const char* t : {"08:00:04.005", "08:00:05.005", "08:00:06.005"})
            rig.tickAt(QString::fromLatin1(t));
        QVERIFY(rig.starts.isEmpty());
    }

    void reloadWaitsForTheTickToPass()
    {
        // Work handed in shortly before a tick, or during one, runs right after that tick;
        // handed in with time to spare, it runs at once.
        Rig rig;
        rig.load();
        QStringList order;
        QObject::connect(rig.scheduler.get(), &Scheduler::entryDueSoon, [&] { order << "tick"; });
        rig.put("8:00:01", "1,1," + rig.tracks[0]);
        rig.scheduler->reloadTimeList();

        rig.clock.set(at("08:00:00.400"));
        rig.scheduler->setRunning(true);
        rig.scheduler->runBetweenTicks([&] { order << "early"; });
        QCOMPARE(order, QStringList{"early"}); // 605 ms to go

        rig.clock.set(at("07:59:59.900"));
        rig.scheduler->setRunning(true); // next tick in 105 ms
        rig.scheduler->runBetweenTicks([&] { order << "late"; });
        QCOMPARE(order, QStringList{"early"});
        rig.clock.set(at("08:00:00.005"));
        QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList{"early", "tick", "late"}), 3000);
        rig.scheduler->setRunning(false);

        // From inside a tick (a handler of the due check's own signals).
        QObject::connect(rig.scheduler.get(), &Scheduler::entryStarted,
                         [&] {
                             rig.scheduler->runBetweenTicks([&] { order << "inside"; });
                             order << "started";
                         });
        rig.clock.set(at("08:00:00.900"));
        rig.scheduler->setRunning(true);
        rig.clock.set(at("08:00:01.005"));
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 5, 3000);
        QCOMPARE(order.mid(3), (QStringList{"started", "inside"}));
        QCOMPARE(rig.starts, QStringList{"8:00:01 08:00:01"});
        rig.scheduler->setRunning(false);
    }
};

QTEST_GUILESS_MAIN(SchedulerFollowTest)
#include "tst_scheduler_follow.moc"
