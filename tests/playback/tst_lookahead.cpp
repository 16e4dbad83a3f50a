// The look-ahead between the due check and the player: a second before an entry falls due,
// its first track is named to the device, and that track is the one the entry starts with.
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/LookAhead.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lq;

namespace {

const QDate kDay(2024, 5, 6);

// A program folder with three tracks in the library, the due check on a fake clock, the real
// player on a fake device, and the look-ahead between them.
struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    test::FakeClock clock{QDateTime(kDay, QTime(7, 59, 0))};
    test::FakeMediaDevice device;
    Player player{device};
    QStringList paths;
    std::unique_ptr<Holidays> holidays;
    std::unique_ptr<Library> library;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<LookAhead> lookAhead;

    Rig()
    {
        for (const char* name : {"a.mp3", "b.mp3", "c.wav"}) {
            const QString path = dir.filePath(name);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("x");
            paths << path;
        }
        holidays = std::make_unique<Holidays>(folder);
        library = std::make_unique<Library>(folder);
        library->addFiles(paths);
        library->load();
        scheduler = std::make_unique<Scheduler>(clock, folder, player, *holidays, *library);
        lookAhead = std::make_unique<LookAhead>(clock, *scheduler, player, *library, folder);
    }

    void addEntry(const QString& key, const QString& value, const QString& params)
    {
        ini::writeString(folder.timeMusicList(), QStringLiteral("Time"), key, value);
        ini::writeString(folder.timeMusicList(), QStringLiteral("TimeParams"), key, params);
    }

    void tickAt(const QTime& t)
    {
        clock.set(QDateTime(kDay, t));
        scheduler->tick();
    }
};

QString preparedPath(const QString& record)
{
    return record.section(u'@', 0, 0);
}

} // namespace

class TestLookAhead : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void announcedEntryIsPreparedThenStartsWithThatTrack_data();
    void announcedEntryIsPreparedThenStartsWithThatTrack();
    void entriesThatWillNotPlayAreNotPrepared_data();
    void entriesThatWillNotPlayAreNotPrepared();
    void entryRemovedInItsLastSecondDoesNotStart();
};

void TestLookAhead::announcedEntryIsPreparedThenStartsWithThatTrack_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("sequential") << "1";
    QTest::newRow("random") << "2";
}

void TestLookAhead::announcedEntryIsPreparedThenStartsWithThatTrack()
{
    QFETCH(QString, mode);
    Rig rig;
    QCOMPARE(rig.library->musicLib().count(), 3);
    rig.addEntry("8:00:02", TimeValue::build(true, true, {"2", "1", "3"}).raw, "2,1," + mode + ",0,,");
    rig.scheduler->reloadTimeList();

    // Ticks a few milliseconds after each half second, as the timer places them.
    rig.tickAt(QTime(8, 0, 0, 505));
    QVERIFY(rig.device.prepared.isEmpty());
    rig.tickAt(QTime(8, 0, 1, 5));
    QCOMPARE(rig.device.prepared.size(), 1);
    const QString path = preparedPath(rig.device.prepared.first());
    QCOMPARE(rig.device.prepared.first().section(u'@', 1).toInt(), 995);
    if (mode == "1")
        QCOMPARE(path, rig.paths.at(1));
    QVERIFY(rig.paths.contains(path));
    // Nothing is opened or closed ahead of the second.
    QVERIFY(rig.device.calls.isEmpty());

    rig.tickAt(QTime(8, 0, 1, 505));
    QCOMPARE(rig.device.prepared.size(), 1); // announced once
    QVERIFY(rig.device.calls.isEmpty());
    rig.tickAt(QTime(8, 0, 2, 5));
    QCOMPARE(rig.device.played, QStringList({path}));
}

void TestLookAhead::entriesThatWillNotPlayAreNotPrepared_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QStringList>("holiday"); // begin, end; empty: none
    QTest::newRow("disabled") << TimeValue::build(false, true, {"1"}).raw << "1,1,1,0,," << QStringList{};
    QTest::newRow("inside a holiday period")
        << TimeValue::build(true, false, {"1"}).raw << "1,1,1,0,," << QStringList{"5-1", "5-7"};
    QTest::newRow("not its weekday (a Monday)")
        << TimeValue::build(true, true, {"1"}).raw << "1,1,1,1,0100000," << QStringList{};
    QTest::newRow("repeat count 0") << TimeValue::build(true, true, {"1"}).raw << "0,1,1,0,,"
                                    << QStringList{};
}

void TestLookAhead::entriesThatWillNotPlayAreNotPrepared()
{
    QFETCH(QString, value);
    QFETCH(QString, params);
    QFETCH(QStringList, holiday);
    Rig rig;
    if (!holiday.isEmpty()) {
        ini::writeString(rig.folder.config(), QStringLiteral("Holiday"), holiday.at(0), holiday.at(1));
        rig.holidays->reload();
    }
    rig.addEntry("8:00:02", value, params);
    rig.scheduler->reloadTimeList();
    rig.tickAt(QTime(8, 0, 1, 5));
    rig.tickAt(QTime(8, 0, 2, 5));
    QVERIFY(rig.device.prepared.isEmpty());
    QVERIFY(rig.device.played.isEmpty());
}

void TestLookAhead::entryRemovedInItsLastSecondDoesNotStart()
{
    Rig rig;
    rig.addEntry("8:00:02", TimeValue::build(true, true, {"1"}).raw, "1,1,1,0,,");
    rig.scheduler->reloadTimeList();
    rig.tickAt(QTime(8, 0, 1, 5));
    QCOMPARE(rig.device.prepared.size(), 1);
    // Cleared in the editor after the announcement: the parameter line is gone, and the editor
    // hands the file to the due check, which withdraws what was got ready.
    ini::deleteKey(rig.folder.timeMusicList(), QStringLiteral("TimeParams"), "8:00:02");
    rig.scheduler->reloadTimeList();
    QCOMPARE(rig.device.prepared.size(), 2);
    QCOMPARE(rig.device.prepared.last(), QStringLiteral("@-1"));
    rig.tickAt(QTime(8, 0, 2, 5));
    QVERIFY(rig.device.played.isEmpty());
}

QTEST_GUILESS_MAIN(TestLookAhead)
#include "tst_lookahead.moc"
