// The due check when it falls behind or the file is held: a late tick starts the last entry of
// its span that has something to play, and a temporary entry's removal from the file waits for
// no other program's lock and never lets the entry start twice.
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "storage/files/WriteLock.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

using namespace lq;

namespace {

// One schedule line as stored: the time key, the value string and the parameter string that
// TimeParams::parse reads.
struct Entry
{
    QString key;
    QString value;
    QString params;
};

// A data folder whose entries are saved before the scheduler loads them, with the real player on a
// fake device and a fake clock; every entryStarted call is appended to starts.
struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    test::FakeClock clock;
    test::FakeMediaDevice device;
    Player player{device};
    std::unique_ptr<Holidays> holidays;
    std::unique_ptr<Library> library;
    std::unique_ptr<Scheduler> scheduler;
    QStringList starts; // "key hh:mm:ss"

    // Each name in files becomes a one-byte file in the temporary folder and is added to the
    // library before it loads, so entries can name its library number.
    explicit Rig(const QList<Entry>& entries, const QStringList& files = {})
    {
        library = std::make_unique<Library>(folder);
        QStringList paths;
        for (const QString& name : files) {
            paths << dir.filePath(name);
            if (!test::writeFileBytes(paths.last(), "x"))
                qFatal("cannot write %s", qPrintable(paths.last()));
        }
        if (!paths.isEmpty())
            library->addFiles(paths);
        ScheduleFile file(folder.timeMusicList());
        for (const Entry& e : entries)
            if (!file.save(e.key, TimeValue{e.value}, TimeParams::parse(e.params)))
                qFatal("cannot store %s", qPrintable(e.key));
        holidays = std::make_unique<Holidays>(folder);
        library->load();
        scheduler = std::make_unique<Scheduler>(clock, folder, player, *holidays, *library);
        // The scheduler reads the schedule file here, so entries saved later need another
        // reloadTimeList call.
        scheduler->reloadTimeList();
        QObject::connect(scheduler.get(), &Scheduler::entryStarted,
                         [this](const QString& key, const QDateTime& planned, const QDateTime&) {
                             // The planned instant is recorded, not the clock's time, so a late
                             // tick still shows the entry's own second.
                             starts << key + u' ' + planned.toString(QStringLiteral("hh:mm:ss"));
                         });
    }
    // Library names in the order items were added: index 0 is the first file given to the
    // constructor.
    QString number(int i) const { return library->musicLib().nameAt(i); }
    void tickAt(const QTime& t)
    {
        // Every tick falls on 6 May 2024; with TZ set to UTC there is no clock change to meet.
        clock.set(QDateTime(QDate(2024, 5, 6), t));
        scheduler->tick();
    }
    // Reads the file anew on each call, so it sees a removal the scheduler finishes in the
    // background.
    QString fileValue(const QString& key) const
    {
        const std::optional<ScheduleFile::Stored> e = ScheduleFile(folder.timeMusicList()).entryAt(key);
        return e ? e->value : QStringLiteral("<none>");
    }
};

// Day 0 is the day tickAt uses; day 1 checks that a temporary entry does not come back.
QDateTime onDay(int day, const QTime& t)
{
    return QDateTime(QDate(2024, 5, 6).addDays(day), t);
}

} // namespace

// Lets QList<Entry> be a QTest data column.
Q_DECLARE_METATYPE(Entry)

class CatchUpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Local time equals UTC, so the expected "hh:mm:ss" strings are the times the clock is set
        // to.
        qputenv("TZ", "UTC");
        tzset();
    }

    void lateTickStartsTheLastEntryThatPlays_data();
    void lateTickStartsTheLastEntryThatPlays();
    void removalWaitsForNoLock();
};

void CatchUpTest::lateTickStartsTheLastEntryThatPlays_data()
{
    // {a} is a track in the library, {empty} a folder without files.
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QStringList>("expected");
    // Every row but the last pairs this daily 9:00:00 entry playing {a} with a 9:00:02 entry;
    // expected is the exact order of entryStarted calls after one late tick.
    const Entry first{"9:00:00", "1,1,{a}", "1,1,1,0,,"};
    // 9:00:02 plays an empty folder, so only 9:00:00 is reported.
    QTest::newRow("last is an empty folder")
        << QList<Entry>{first, {"9:00:02", "1,1,{empty}", "1,2,1,0,,"}} << QStringList{"9:00:00 09:00:00"};
    // Here both are reported, 9:00:02 first, then 9:00:00.
    QTest::newRow("last has no passes")
        << QList<Entry>{first, {"9:00:02", "1,1,{a}", "0,1,1,0,,"}}
        << QStringList{"9:00:02 09:00:02", "9:00:00 09:00:00"};
    QTest::newRow("last has no tracks")
        << QList<Entry>{first, {"9:00:02", "1,1", "1,1,1,0,,"}}
        << QStringList{"9:00:02 09:00:02", "9:00:00 09:00:00"};
    QTest::newRow("last plays") << QList<Entry>{first, {"9:00:02", "1,1,{a}", "1,1,1,0,,"}}
                                << QStringList{"9:00:02 09:00:02"};
    // Neither entry has something to play; only the last of the span, 9:00:02, is reported.
    QTest::newRow("none plays") << QList<Entry>{{"9:00:00", "1,1,{empty}", "1,2,1,0,,"},
                                                {"9:00:02", "1,1,{a}", "0,1,1,0,,"}}
                                << QStringList{"9:00:02 09:00:02"};
}

void CatchUpTest::lateTickStartsTheLastEntryThatPlays()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QStringList, expected);
    QTemporaryDir emptyFolder;
    // a.mp3 becomes number 0 and the empty folder, added next, number 1.
    Rig rig({}, {QStringLiteral("a.mp3")});
    rig.library->addFolder(emptyFolder.path() + u'/');
    const QString a = rig.number(0);
    const QString empty = rig.number(1);
    ScheduleFile file(rig.folder.timeMusicList());
    // Taken by value so the placeholders are replaced without changing the fetched row.
    for (Entry e : entries) {
        e.value.replace(QStringLiteral("{a}"), a).replace(QStringLiteral("{empty}"), empty);
        QVERIFY(file.save(e.key, TimeValue{e.value}, TimeParams::parse(e.params)));
    }
    rig.scheduler->reloadTimeList();

    rig.tickAt(QTime(8, 59, 59, 5));
    // The due check never ticks on 9:00:00, 9:00:01 or 9:00:02 themselves.
    rig.tickAt(QTime(9, 0, 3, 5)); // a freeze over both seconds
    QCOMPARE(rig.starts, expected);
    // When the earlier entry wins, the first track played must be a.mp3 from the test folder.
    if (expected.last().startsWith(u"9:00:00"))
        QCOMPARE(rig.device.played.value(0), rig.dir.filePath(QStringLiteral("a.mp3")));
}

void CatchUpTest::removalWaitsForNoLock()
{
    // 9:00:00 is the temporary entry, reported by temporaryEntryStarted, whose line should leave
    // the file; the daily 9:00:02 must stay.
    Rig rig({{"9:00:00", "1,1,1", "1,1,1,4,,"}, {"9:00:02", "1,1,1", "1,1,1,0,,"}});
    const QString lockFile = storage::WriteLock::lockFileFor(rig.folder.timeMusicList());
    QProcess holder;
    // The flock utility holds the schedule file's write lock while sh sleeps for three seconds.
    holder.start(QStringLiteral("flock"),
                 {lockFile, QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo held; sleep 3")});
    QVERIFY(holder.waitForStarted(5000));
    // The "held" line shows the lock is taken before the first tick.
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    // The temporary entry starts at its second without waiting for the lock.
    QSignalSpy dropped(rig.scheduler.get(), &Scheduler::temporaryEntryStarted);
    QElapsedTimer took;
    took.start();
    rig.clock.set(onDay(0, QTime(8, 59, 59, 5)));
    rig.scheduler->tick();
    rig.clock.set(onDay(0, QTime(9, 0, 0, 5)));
    rig.scheduler->tick();
    QCOMPARE(rig.starts, QStringList{"9:00:00 09:00:00"});
    QCOMPARE(dropped.count(), 1);
    QTest::qWait(600); // the removal is tried, and tried again, while the lock is held
    rig.clock.set(onDay(0, QTime(9, 0, 2, 5)));
    rig.scheduler->tick();
    // The lock lasts three seconds, so under 1.5 s shows the start and the later tick did not wait
    // for it.
    QVERIFY2(took.elapsed() < 1500, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(rig.starts, QStringList({"9:00:00 09:00:00", "9:00:02 09:00:02"}));
    // The value stays in the file while its removal is pending.
    QCOMPARE(rig.fileValue("9:00:00"), QStringLiteral("1,1,1"));
    QCOMPARE(rig.scheduler->removalsPending(), 1);

    // A reload meanwhile does not bring it back, and it does not start again the next day.
    rig.scheduler->reloadTimeList();
    // The pending removal keeps the key out of the reloaded list although the file still holds it.
    QVERIFY(!rig.scheduler->timeList().contains(QStringLiteral("9:00:00")));
    rig.clock.set(onDay(1, QTime(8, 59, 59, 5)));
    rig.scheduler->tick();
    rig.clock.set(onDay(1, QTime(9, 0, 0, 5)));
    rig.scheduler->tick();
    QCOMPARE(rig.starts.size(), 2);

    // Once the lock is free it leaves the file.
    QVERIFY(holder.waitForFinished(10000));
    // Polls for up to 5 s because the removal is retried after the lock is released.
    QTRY_COMPARE_WITH_TIMEOUT(rig.fileValue("9:00:00"), QStringLiteral("<none>"), 5000);
    QCOMPARE(rig.scheduler->removalsPending(), 0);
    // Its parameter line is gone too, so readString returns the "-" default.
    QCOMPARE(ini::readString(rig.folder.timeMusicList(), ScheduleFile::paramsSection(), "9:00:00", "-"),
             QStringLiteral("-"));
    QCOMPARE(rig.fileValue("9:00:02"), QStringLiteral("1,1,1"));
}

QTEST_GUILESS_MAIN(CatchUpTest)
#include "tst_scheduler_catchup.moc"
