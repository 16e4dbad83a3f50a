// The due check driven by a simulated clock: which entries start, for which second, exactly
// once, over whole days and through irregular tick traces.
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

using namespace lq;
using test::writeFileBytes;

namespace {

const QString kDue = QStringLiteral("时间到了，进入播放");

struct Entry
{
    QString key;
    QString value;  // "Time" value
    QString params; // "TimeParams" line; empty: none written
};

// One program folder with its data files, the real player on a fake device, and the due
// check on a fake clock. Every start is recorded as "key planned-second".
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
    QStringList starts;     // "key yyyy-MM-dd hh:mm:ss"
    QList<qint64> delaysMs; // started - planned
    QStringList statuses;

    explicit Rig(const QList<Entry>& entries = {}, const QStringList& holidayLines = {})
    {
        for (const Entry& e : entries) {
            ini::writeString(folder.timeMusicList(), QStringLiteral("Time"), e.key, e.value);
            if (!e.params.isEmpty())
                ini::writeString(folder.timeMusicList(), QStringLiteral("TimeParams"), e.key, e.params);
        }
        for (const QString& line : holidayLines) {
            const QStringList kv = line.split(u'=');
            ini::writeString(folder.config(), QStringLiteral("Holiday"), kv.at(0), kv.at(1));
        }
        holidays = std::make_unique<Holidays>(folder);
        library = std::make_unique<Library>(folder);
        library->load();
        scheduler = std::make_unique<Scheduler>(clock, folder, player, *holidays, *library);
        scheduler->reloadTimeList();
        QObject::connect(scheduler.get(), &Scheduler::entryStarted,
                         [this](const QString& key, const QDateTime& planned, const QDateTime& started) {
                             starts << key + u' ' + planned.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
                             delaysMs << planned.msecsTo(started);
                         });
        QObject::connect(scheduler.get(), &Scheduler::statusChanged,
                         [this](const QString& text) { statuses << text; });
    }

    void tickAt(const QDateTime& t)
    {
        clock.set(t);
        scheduler->tick();
    }

    // Ticks as the aligned timer makes them: 5 ms after every half second from `from` to `to`.
    void runAligned(const QDateTime& from, const QDateTime& to)
    {
        QDateTime t = from.addMSecs(-from.time().msec() % 500 + 5);
        while (t < to) {
            tickAt(t);
            t = t.addMSecs(500);
        }
    }

    QString fileValue(const QString& section, const QString& key) const
    {
        return ini::readString(folder.timeMusicList(), section, key, QStringLiteral("<none>"));
    }
};

QDateTime at(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    if (!t.isValid())
        t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    Q_ASSERT(t.isValid());
    return t;
}

QString monthMask(std::initializer_list<int> days)
{
    QString mask(31, u'0');
    for (int d : days)
        mask[d - 1] = u'1';
    return mask;
}

// A schedule with one entry of every kind and flag.
QList<Entry> everyKind()
{
    return {
        {"0:00:00", "1,0,1", "1,1,1,0,,"},                                // daily, holidays off
        {"7:00:00", "1,0,1", "1,1,1,0,,"},                                // daily, holidays off
        {"7:30:00", "1,1,1", "1,1,1,0,,"},                                // daily, exempt
        {"8:00:00", "0,1,1", "1,1,1,0,,"},                                // disabled
        {"8:15:00", "1,0,1", "1,1,1,1,1111100,"},                         // weekdays
        {"9:00:00", "1,1,1", "1,1,1,1,0000011,"},                         // weekend, exempt
        {"12:00:00", "1,1,1", "1,1,1,2," + monthMask({1, 29, 31}) + ","}, // monthly, exempt
        {"13:00:00", "1,1,1", "1,1,1,3,2024-02-29,"},                     // fixed date, exempt
        {"14:00:00", "1,1,1", ""},                                        // no parameter line
        {"18:00:00", "1,1,1", "1,1,1,4,,"},                               // temporary, exempt
        {"23:59:59", "1,0,1", "1,1,1,0,,"},                               // daily, holidays off
    };
}

const QStringList kHolidays = {"5-1=5-7", "12-30=1-1", "2-29=3-1"};

} // namespace

class SchedulerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void simulatedDays_data();
    void simulatedDays();
    void tickTraces_data();
    void tickTraces();
    void reenteredTick();
    void playDayOfTheDueSecond_data();
    void playDayOfTheDueSecond();
    void holidayEdges_data();
    void holidayEdges();
    void temporaryEntryLeavesTheScheduleAtStart();
    void temporaryEntryFinishing();
    void temporaryEntryPassedOverByALateTick();
    void incompleteParametersDoNotStart_data();
    void incompleteParametersDoNotStart();
    void folderWithoutFilesShowsOnlyTheStatus();
    void dueEntryPlaysItsLibraryTrack();
    void parametersAreReadWhenDue();
    void reloadReplacesTheList();
    void dueSoonAnnouncesTheNextSecond();
    void alignedTimer();
};

void SchedulerTest::initTestCase()
{
    // The expected days are wall-clock days without daylight-saving changes. A zone given by
    // name also spares the C library a look at /etc/localtime on every one of the millions of
    // conversions the simulated days make.
    qputenv("TZ", "UTC");
    tzset();
}

void SchedulerTest::simulatedDays_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("expected");

    // Tuesday 27 February to Saturday 2 March 2024: a leap year, holiday 2-29 to 3-1.
    QTest::newRow("leap year") << "2024-02-26 23:59:50"
                               << "2024-03-03 00:00:00"
                               << QStringList{
                                      "23:59:59 2024-02-26", "0:00:00 2024-02-27",  "7:00:00 2024-02-27",
                                      "7:30:00 2024-02-27",  "8:15:00 2024-02-27",  "18:00:00 2024-02-27",
                                      "23:59:59 2024-02-27", "0:00:00 2024-02-28",  "7:00:00 2024-02-28",
                                      "7:30:00 2024-02-28",  "8:15:00 2024-02-28",  "23:59:59 2024-02-28",
                                      "7:30:00 2024-02-29",  "12:00:00 2024-02-29", "13:00:00 2024-02-29",
                                      "7:30:00 2024-03-01",  "12:00:00 2024-03-01", "0:00:00 2024-03-02",
                                      "7:00:00 2024-03-02",  "7:30:00 2024-03-02",  "9:00:00 2024-03-02",
                                      "23:59:59 2024-03-02",
                                  };
    // The same days a year later: 2-29 counts as 2-28, so the period is 28 February to 1 March.
    QTest::newRow("common year") << "2025-02-26 23:59:50"
                                 << "2025-03-03 00:00:00"
                                 << QStringList{
                                        "23:59:59 2025-02-26", "0:00:00 2025-02-27",  "7:00:00 2025-02-27",
                                        "7:30:00 2025-02-27",  "8:15:00 2025-02-27",  "18:00:00 2025-02-27",
                                        "23:59:59 2025-02-27", "7:30:00 2025-02-28",  "7:30:00 2025-03-01",
                                        "9:00:00 2025-03-01",  "12:00:00 2025-03-01", "0:00:00 2025-03-02",
                                        "7:00:00 2025-03-02",  "7:30:00 2025-03-02",  "9:00:00 2025-03-02",
                                        "23:59:59 2025-03-02",
                                    };
    // Sunday 29 December 2024 to Thursday 2 January 2025, holiday 12-30 to 1-1 over New Year.
    QTest::newRow("over New Year") << "2024-12-28 23:59:50"
                                   << "2025-01-03 00:00:00"
                                   << QStringList{
                                          "23:59:59 2024-12-28", "0:00:00 2024-12-29",  "7:00:00 2024-12-29",
                                          "7:30:00 2024-12-29",  "9:00:00 2024-12-29",  "12:00:00 2024-12-29",
                                          "18:00:00 2024-12-29", "23:59:59 2024-12-29", "7:30:00 2024-12-30",
                                          "7:30:00 2024-12-31",  "12:00:00 2024-12-31", "7:30:00 2025-01-01",
                                          "12:00:00 2025-01-01", "0:00:00 2025-01-02",  "7:00:00 2025-01-02",
                                          "7:30:00 2025-01-02",  "8:15:00 2025-01-02",  "23:59:59 2025-01-02",
                                      };
}

void SchedulerTest::simulatedDays()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, expected);

    Rig rig(everyKind(), kHolidays);
    rig.runAligned(at(from), at(to));

    QStringList got;
    for (const QString& s : std::as_const(rig.starts)) {
        const QStringList p = s.split(u' ');
        got << p.at(0) + u' ' + p.at(1);
    }
    QCOMPARE(got, expected);
    for (qint64 d : std::as_const(rig.delaysMs))
        QCOMPARE(d, qint64(5)); // handed over at the first tick of its second
    // Suppressed, disabled and incomplete entries leave the status alone.
    QCOMPARE(rig.statuses.size(), rig.starts.size());
    // The temporary entry ran once and left the file.
    QCOMPARE(rig.fileValue("Time", "18:00:00"), QStringLiteral("<none>"));
    QCOMPARE(rig.fileValue("TimeParams", "18:00:00"), QStringLiteral("<none>"));
    QVERIFY(!rig.scheduler->timeList().contains("18:00:00"));
    QCOMPARE(rig.fileValue("Time", "8:00:00"), QStringLiteral("0,1,1"));
}

void SchedulerTest::tickTraces_data()
{
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QStringList>("expected"); // "key planned started"

    // Entries A 8:00:00, B 8:00:02 and C 8:01:30, all daily.
    QTest::newRow("two ticks in a second")
        << QStringList{"07:59:59.505", "08:00:00.005", "08:00:00.505", "08:00:00.995", "08:00:01.005"}
        << QStringList{"8:00:00 08:00:00 08:00:00.005"};
    QTest::newRow("second without a tick")
        << QStringList{"07:59:59.505", "07:59:59.995", "08:00:01.005", "08:00:01.505"}
        << QStringList{"8:00:00 08:00:00 08:00:01.005"};
    // A late tick whose span holds several due entries starts only the last of them: started
    // together, each would cut the one before off after a moment.
    QTest::newRow("3-second freeze: the last of two starts")
        << QStringList{"07:59:58.505", "08:00:02.300", "08:00:02.505", "08:00:03.005"}
        << QStringList{"8:00:02 08:00:02 08:00:02.300"};
    QTest::newRow("clock stepped forward over two: the last starts")
        << QStringList{"07:59:59.005", "08:00:30.005", "08:00:31.005"}
        << QStringList{"8:00:02 08:00:02 08:00:30.005"};
    QTest::newRow("freeze over one of two: it starts late, the next on time")
        << QStringList{"07:59:59.005", "08:00:01.200", "08:00:02.005", "08:00:03.005"}
        << QStringList{"8:00:00 08:00:00 08:00:01.200", "8:00:02 08:00:02 08:00:02.005"};
    QTest::newRow("60 seconds late is still served")
        << QStringList{"08:01:29.005", "08:02:30.005"} << QStringList{"8:01:30 08:01:30 08:02:30.005"};
    QTest::newRow("60 seconds late, two in the span: the last starts")
        << QStringList{"07:59:59.505", "08:01:00.005"} << QStringList{"8:00:02 08:00:02 08:01:00.005"};
    QTest::newRow("61 seconds late is skipped")
        << QStringList{"07:59:59.505", "08:01:01.005"} << QStringList{"8:00:02 08:00:02 08:01:01.005"};
    QTest::newRow("2-minute jump") << QStringList{"07:59:58.505", "08:02:01.005", "08:02:01.505",
                                                  "08:02:02.005"}
                                   << QStringList{"8:01:30 08:01:30 08:02:01.005"};
    QTest::newRow("first tick serves only its own second")
        << QStringList{"08:00:01.005", "08:00:01.505", "08:00:02.005"}
        << QStringList{"8:00:02 08:00:02 08:00:02.005"};
    QTest::newRow("clock set back") << QStringList{"07:59:59.505", "08:00:00.005", "08:00:05.005",
                                                   "07:59:59.005", "07:59:59.505", "08:00:00.005",
                                                   "08:00:00.505", "08:00:01.005", "08:00:02.005",
                                                   "08:00:03.005"}
                                    << QStringList{"8:00:00 08:00:00 08:00:00.005",
                                                   "8:00:02 08:00:02 08:00:05.005"};
    QTest::newRow("clock set back a little within the second")
        << QStringList{"08:00:00.400", "08:00:00.100", "08:00:00.600", "07:59:59.900", "08:00:00.050"}
        << QStringList{"8:00:00 08:00:00 08:00:00.400"};
    QTest::newRow("clock set back before a second was met")
        << QStringList{"07:59:57.005", "07:59:58.005", "07:59:50.005", "07:59:59.005", "08:00:00.005"}
        << QStringList{"8:00:00 08:00:00 08:00:00.005"};
}

void SchedulerTest::tickTraces()
{
    QFETCH(QStringList, ticks);
    QFETCH(QStringList, expected);

    Rig rig({{"8:00:00", "1,0,1", "1,1,1,0,,"},
             {"8:00:02", "1,0,1", "1,1,1,0,,"},
             {"8:01:30", "1,0,1", "1,1,1,0,,"}});
    QStringList got;
    QObject::connect(rig.scheduler.get(), &Scheduler::entryStarted,
                     [&](const QString& key, const QDateTime& planned, const QDateTime& started) {
                         got << key + u' ' + planned.toString("hh:mm:ss") + u' ' +
                                    started.toString("hh:mm:ss.zzz");
                     });
    for (const QString& t : std::as_const(ticks))
        rig.tickAt(at("2024-05-06 " + t));
    QCOMPARE(got, expected);
    // Every start plays: the fake device was opened and started once per start.
    QCOMPARE(int(rig.device.calls.count("play")), int(expected.size()));
}

void SchedulerTest::reenteredTick()
{
    // A prompt opened while an entry starts runs its own event loop, in which the timer ticks
    // again; that inner tick must go on from where the outer one is, and the outer one must not
    // serve its seconds a second time afterwards.
    Rig rig({{"8:00:00", "1,0,1", "1,1,1,0,,"}, {"8:00:02", "1,0,1", "1,1,1,0,,"}});
    bool nested = false;
    QObject::connect(rig.scheduler.get(), &Scheduler::entryStarted, [&] {
        if (nested)
            return;
        nested = true;
        rig.tickAt(at("2024-05-06 08:00:03.005"));
    });
    rig.tickAt(at("2024-05-06 07:59:59.505"));
    rig.tickAt(at("2024-05-06 08:00:00.005"));
    rig.tickAt(at("2024-05-06 08:00:03.505"));
    QCOMPARE(rig.starts, (QStringList{"8:00:00 2024-05-06 08:00:00", "8:00:02 2024-05-06 08:00:02"}));
}

void SchedulerTest::playDayOfTheDueSecond_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("lastTickBefore");
    QTest::addColumn<QString>("firstTickAfter");
    QTest::addColumn<bool>("starts");

    // 23:59:59 served only after midnight: the rule is the one of the day it belonged to.
    // Friday 31 May 2024 -> Saturday 1 June.
    QTest::newRow("Friday only, served on Saturday") << "1,1,1,1,0000100,"
                                                     << "2024-05-31 23:59:58.505"
                                                     << "2024-06-01 00:00:01.005" << true;
    QTest::newRow("Saturday only, missed on Friday") << "1,1,1,1,0000010,"
                                                     << "2024-05-31 23:59:58.505"
                                                     << "2024-06-01 00:00:01.005" << false;
    QTest::newRow("Sunday only, on Sunday night") << "1,1,1,1,0000001,"
                                                  << "2024-06-02 23:59:58.505"
                                                  << "2024-06-03 00:00:00.005" << true;
    QTest::newRow("Monday only, on Sunday night") << "1,1,1,1,1000000,"
                                                  << "2024-06-02 23:59:58.505"
                                                  << "2024-06-03 00:00:00.005" << false;
    QTest::newRow("day 31, served on the 1st") << "1,1,1,2," + monthMask({31}) + ","
                                               << "2024-05-31 23:59:58.505"
                                               << "2024-06-01 00:00:00.505" << true;
    QTest::newRow("day 1, missed on the 31st") << "1,1,1,2," + monthMask({1}) + ","
                                               << "2024-05-31 23:59:58.505"
                                               << "2024-06-01 00:00:00.505" << false;
    QTest::newRow("day 31 in a 30-day month") << "1,1,1,2," + monthMask({31}) + ","
                                              << "2024-06-30 23:59:58.505"
                                              << "2024-07-01 00:00:00.005" << false;
    QTest::newRow("day 30 at the end of a 30-day month") << "1,1,1,2," + monthMask({30}) + ","
                                                         << "2024-06-30 23:59:58.505"
                                                         << "2024-07-01 00:00:00.005" << true;
    QTest::newRow("day 29 in February of a leap year") << "1,1,1,2," + monthMask({29}) + ","
                                                       << "2024-02-29 23:59:58.505"
                                                       << "2024-03-01 00:00:00.005" << true;
    QTest::newRow("fixed date, served the next day") << "1,1,1,3,2024-12-31,"
                                                     << "2024-12-31 23:59:58.505"
                                                     << "2025-01-01 00:00:00.005" << true;
    QTest::newRow("fixed date of the next day") << "1,1,1,3,2025-01-01,"
                                                << "2024-12-31 23:59:58.505"
                                                << "2025-01-01 00:00:00.005" << false;
}

void SchedulerTest::playDayOfTheDueSecond()
{
    QFETCH(QString, params);
    QFETCH(QString, lastTickBefore);
    QFETCH(QString, firstTickAfter);
    QFETCH(bool, starts);

    Rig rig({{"23:59:59", "1,1,1", params}});
    rig.tickAt(at(lastTickBefore));
    rig.tickAt(at(firstTickAfter));
    const QDateTime before = at(lastTickBefore);
    QCOMPARE(rig.starts,
             starts ? QStringList{"23:59:59 " + before.toString("yyyy-MM-dd") + " 23:59:59"} : QStringList{});
}

void SchedulerTest::holidayEdges_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("exempt");
    QTest::addColumn<bool>("starts");

    // Holiday 5-1 to 5-7, both days whole.
    QTest::newRow("30 Apr 23:59:59") << "2024-04-30 23:59:59"
                                     << "0" << true;
    QTest::newRow("1 May 0:00:00") << "2024-05-01 00:00:00"
                                   << "0" << false;
    QTest::newRow("1 May 0:00:01") << "2024-05-01 00:00:01"
                                   << "0" << false;
    QTest::newRow("7 May 23:59:58") << "2024-05-07 23:59:58"
                                    << "0" << false;
    QTest::newRow("7 May 23:59:59") << "2024-05-07 23:59:59"
                                    << "0" << false;
    QTest::newRow("8 May 0:00:00") << "2024-05-08 00:00:00"
                                   << "0" << true;
    QTest::newRow("exempt 1 May 0:00:00") << "2024-05-01 00:00:00"
                                          << "1" << true;
    QTest::newRow("exempt 4 May 12:00:00") << "2024-05-04 12:00:00"
                                           << "1" << true;
    QTest::newRow("exempt 7 May 23:59:59") << "2024-05-07 23:59:59"
                                           << "1" << true;
    // Any character other than "0" in the flag's place skips the test.
    QTest::newRow("flag x") << "2024-05-04 12:00:00"
                            << "x" << true;
    // Holiday 12-30 to 1-2 runs over New Year.
    QTest::newRow("29 Dec") << "2024-12-29 23:59:59"
                            << "0" << true;
    QTest::newRow("30 Dec") << "2024-12-30 00:00:00"
                            << "0" << false;
    QTest::newRow("2 Jan") << "2025-01-02 23:59:59"
                           << "0" << false;
    QTest::newRow("3 Jan") << "2025-01-03 00:00:00"
                           << "0" << true;
}

void SchedulerTest::holidayEdges()
{
    QFETCH(QString, moment);
    QFETCH(QString, exempt);
    QFETCH(bool, starts);

    const QDateTime due = at(moment);
    const QString key = timeKey(due.time());
    Rig rig({{key, "1," + exempt + ",1", "1,1,1,0,,"}}, {"5-1=5-7", "12-30=1-2"});
    rig.tickAt(due.addMSecs(-495));
    rig.tickAt(due.addMSecs(5));
    QCOMPARE(rig.starts.size(), starts ? 1 : 0);
    // A suppressed entry leaves the status alone.
    QCOMPARE(rig.statuses, starts ? QStringList{kDue} : QStringList{});
}

void SchedulerTest::temporaryEntryLeavesTheScheduleAtStart()
{
    Rig rig({{"8:00:00", "1,1,1", "1,1,1,0,,"}, {"9:00:00", "1,0,1", "2,1,1,4,,"}});
    QSignalSpy started(rig.scheduler.get(), &Scheduler::temporaryEntryStarted);
    QSignalSpy playing(rig.scheduler.get(), &Scheduler::playingTimeChanged);

    rig.runAligned(at("2024-05-06 08:59:59"), at("2024-05-06 09:00:02"));

    QCOMPARE(rig.starts, QStringList{"9:00:00 2024-05-06 09:00:00"});
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toString(), QStringLiteral("9:00:00"));
    QCOMPARE(rig.fileValue("Time", "9:00:00"), QStringLiteral("<none>"));
    QCOMPARE(rig.fileValue("TimeParams", "9:00:00"), QStringLiteral("<none>"));
    QCOMPARE(rig.scheduler->timeList().lines(), QStringList{"8:00:00=1,1,1"});
    // The other entry is untouched.
    QCOMPARE(rig.fileValue("TimeParams", "8:00:00"), QStringLiteral("1,1,1,0,,"));
    QCOMPARE(rig.scheduler->playingTime(), QStringLiteral("9:00:00"));
    QCOMPARE(playing.count(), 1);

    // The next day it is gone for good.
    rig.runAligned(at("2024-05-07 08:59:59"), at("2024-05-07 09:00:02"));
    QCOMPARE(rig.starts.size(), 1);
}

void SchedulerTest::temporaryEntryPassedOverByALateTick()
{
    // A freeze over a temporary entry and a later daily one: only the daily one starts, and the
    // temporary one, whose day has passed, must not wait in the file to ring tomorrow.
    Rig rig({{"9:00:00", "1,0,1", "2,1,1,4,,"}, {"9:00:02", "1,1,1", "1,1,1,0,,"}});
    QSignalSpy skipped(rig.scheduler.get(), &Scheduler::entrySkipped);
    QSignalSpy dropped(rig.scheduler.get(), &Scheduler::temporaryEntryStarted);
    rig.tickAt(at("2024-05-06 08:59:59.005"));
    rig.tickAt(at("2024-05-06 09:00:03.005"));

    QCOMPARE(rig.starts, QStringList{"9:00:02 2024-05-06 09:00:02"});
    QCOMPARE(skipped.count(), 1);
    QCOMPARE(skipped.at(0).at(0).toString(), QStringLiteral("9:00:00"));
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(rig.fileValue("Time", "9:00:00"), QStringLiteral("<none>"));
    QCOMPARE(rig.fileValue("TimeParams", "9:00:00"), QStringLiteral("<none>"));
    QCOMPARE(rig.scheduler->timeList().lines(), QStringList{"9:00:02=1,1,1"});

    rig.runAligned(at("2024-05-07 08:59:59"), at("2024-05-07 09:00:01"));
    QCOMPARE(rig.starts.size(), 1);
}

void SchedulerTest::temporaryEntryFinishing()
{
    Rig rig({{"9:00:00", "1,1,1", "1,1,1,4,,"}, {"10:00:00", "1,1,1", "1,1,1,0,,"}});
    QSignalSpy finished(rig.scheduler.get(), &Scheduler::temporaryEntryFinished);

    rig.runAligned(at("2024-05-06 08:59:59"), at("2024-05-06 09:00:01"));
    QCOMPARE(rig.scheduler->playingTime(), QStringLiteral("9:00:00"));
    QCOMPARE(rig.device.calls.count("play"), 1);
    rig.device.finishTrack();
    rig.player.cycleTick();
    QCOMPARE(rig.scheduler->playingTime(), QString());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("9:00:00"));

    // An ordinary entry finishing clears the highlight without removing any row.
    rig.runAligned(at("2024-05-06 09:59:59"), at("2024-05-06 10:00:01"));
    QCOMPARE(rig.scheduler->playingTime(), QStringLiteral("10:00:00"));
    rig.device.finishTrack();
    rig.player.cycleTick();
    QCOMPARE(rig.scheduler->playingTime(), QString());
    QCOMPARE(finished.count(), 1);
}

void SchedulerTest::incompleteParametersDoNotStart_data()
{
    QTest::addColumn<QString>("params");
    QTest::newRow("no line") << "";
    QTest::newRow("four fields of a weekly entry") << "1,1,1,1";
    QTest::newRow("three fields") << "1,1,1,";
    QTest::newRow("repeat count not a number") << "x,1,1,0,,";
    QTest::newRow("unknown kind") << "1,1,1,7,,";
    QTest::newRow("negative kind") << "1,1,1,-1,,";
}

void SchedulerTest::incompleteParametersDoNotStart()
{
    QFETCH(QString, params);
    Rig rig({{"8:00:00", "1,1,1", params}});
    rig.runAligned(at("2024-05-06 07:59:59"), at("2024-05-06 08:00:02"));
    QVERIFY(rig.starts.isEmpty());
    QVERIFY(rig.statuses.isEmpty());
    QVERIFY(rig.device.calls.isEmpty());
    QCOMPARE(rig.scheduler->playingTime(), QString());
}

void SchedulerTest::folderWithoutFilesShowsOnlyTheStatus()
{
    // Library number 7 does not exist: the folder yields no file.
    Rig rig({{"8:00:00", "1,1,1", "1,1,1,0,,"}, {"9:00:00", "1,1,7", "1,2,1,4,,"}});
    rig.runAligned(at("2024-05-06 07:59:59"), at("2024-05-06 08:00:01"));
    QCOMPARE(rig.scheduler->playingTime(), QStringLiteral("8:00:00"));
    const int callsBefore = int(rig.device.calls.size());
    rig.statuses.clear();

    rig.runAligned(at("2024-05-06 08:59:59"), at("2024-05-06 09:00:02"));
    QCOMPARE(rig.statuses, QStringList{kDue});
    QCOMPARE(rig.starts.size(), 1); // only the 8:00:00 one
    QCOMPARE(rig.scheduler->playingTime(), QStringLiteral("8:00:00"));
    QCOMPARE(int(rig.device.calls.size()), callsBefore); // what plays plays on
    // A temporary entry that could not load stays in the schedule.
    QCOMPARE(rig.fileValue("Time", "9:00:00"), QStringLiteral("1,1,7"));
    QVERIFY(rig.scheduler->timeList().contains("9:00:00"));
}

void SchedulerTest::dueEntryPlaysItsLibraryTrack()
{
    Rig rig;
    const QString track = rig.dir.filePath("bell.mp3");
    QVERIFY(writeFileBytes(track));
    rig.library->addFiles({track});
    QCOMPARE(rig.library->musicLib().count(), 1);
    const QString number = rig.library->musicLib().nameAt(0);
    ini::writeString(rig.folder.timeMusicList(), "Time", "8:00:00", "1,1," + number);
    ini::writeString(rig.folder.timeMusicList(), "TimeParams", "8:00:00", "2,1,1,0,,");
    rig.scheduler->reloadTimeList();

    rig.runAligned(at("2024-05-06 07:59:59"), at("2024-05-06 08:00:02"));
    QCOMPARE(rig.device.played, QStringList{track});
    QCOMPARE(rig.player.cycleCount(), 2);
    QCOMPARE(rig.statuses.value(0), kDue);
}

void SchedulerTest::parametersAreReadWhenDue()
{
    // The parameter lines are loaded with the list: the due check reads no file at its second,
    // so a file spoilt after loading does not silence the bells. A reload takes the changed
    // lines over: a line deleted keeps its entry from starting, a changed one plays as it says.
    Rig rig({{"8:00:00", "1,1,1", "1,1,1,0,,"}, {"8:00:01", "1,1,1", "1,1,1,0,,"}});
    QVERIFY(writeFileBytes(rig.folder.timeMusicList(), "garbage"));
    rig.runAligned(at("2024-05-06 07:59:59"), at("2024-05-06 08:00:02"));
    QCOMPARE(rig.starts, (QStringList{"8:00:00 2024-05-06 08:00:00", "8:00:01 2024-05-06 08:00:01"}));

    QVERIFY(writeFileBytes(rig.folder.timeMusicList(), "[Time]\r\n8:00:00=1,1,1\r\n8:00:01=1,1,1\r\n"
                                                       "[TimeParams]\r\n8:00:01=3,1,1,0,,\r\n"));
    rig.scheduler->reloadTimeList();
    QCOMPARE(rig.scheduler->paramsOf("8:00:00"), QString());
    rig.starts.clear();
    rig.runAligned(at("2024-05-07 07:59:59"), at("2024-05-07 08:00:02"));
    QCOMPARE(rig.starts, QStringList{"8:00:01 2024-05-07 08:00:01"});
    QCOMPARE(rig.player.cycleCount(), 3);
}

void SchedulerTest::reloadReplacesTheList()
{
    Rig rig({{"8:00:00", "1,1,1", "1,1,1,0,,"}});
    // Unticking in the file reaches the check only through a reload.
    ini::writeString(rig.folder.timeMusicList(), "Time", "8:00:00", "0,1,1");
    rig.runAligned(at("2024-05-06 07:59:59"), at("2024-05-06 08:00:01"));
    QCOMPARE(rig.starts.size(), 1);
    rig.scheduler->reloadTimeList();
    QCOMPARE(rig.scheduler->timeList().lines(), QStringList{"8:00:00=0,1,1"});
    rig.runAligned(at("2024-05-07 07:59:59"), at("2024-05-07 08:00:01"));
    QCOMPARE(rig.starts.size(), 1);
    // A key that is not the clock's own text never matches.
    ini::writeString(rig.folder.timeMusicList(), "Time", "08:00:00", "1,1,1");
    ini::writeString(rig.folder.timeMusicList(), "TimeParams", "08:00:00", "1,1,1,0,,");
    rig.scheduler->reloadTimeList();
    rig.runAligned(at("2024-05-08 07:59:59"), at("2024-05-08 08:00:01"));
    QCOMPARE(rig.starts.size(), 1);
}

void SchedulerTest::dueSoonAnnouncesTheNextSecond()
{
    Rig rig({{"8:00:00", "1,1,1", "1,1,1,0,,"}, {"8:00:05", "0,1,1", "1,1,1,0,,"}});
    QStringList soon;
    QObject::connect(
        rig.scheduler.get(), &Scheduler::entryDueSoon, [&](const QString& key, const QDateTime& dueAt) {
            soon << key + u' ' + rig.clock.now().toString("hh:mm:ss.zzz") + u' ' + dueAt.toString("hh:mm:ss");
        });
    rig.runAligned(at("2024-05-06 07:59:58"), at("2024-05-06 08:00:07"));
    QCOMPARE(soon, QStringList{"8:00:00 07:59:59.005 08:00:00"});
    QCOMPARE(rig.starts.size(), 1);
}

void SchedulerTest::alignedTimer()
{
    // One tick a second, 5 ms into it.
    QCOMPARE(Scheduler::msecsToNextTick(at("2024-05-06 08:00:00.000")), 5);
    QCOMPARE(Scheduler::msecsToNextTick(at("2024-05-06 08:00:00.004")), 1);
    QCOMPARE(Scheduler::msecsToNextTick(at("2024-05-06 08:00:00.005")), 1000);
    QCOMPARE(Scheduler::msecsToNextTick(at("2024-05-06 08:00:00.499")), 506);
    QCOMPARE(Scheduler::msecsToNextTick(at("2024-05-06 08:00:00.730")), 275);
    QCOMPARE(Scheduler::msecsToNextTick(at("2024-05-06 08:00:00.999")), 6);

    // On the real timer the ticks follow the fake clock's boundaries and stop when switched off.
    Rig rig({{"8:00:00", "1,1,1", "1,1,1,0,,"}});
    // Each tick is told once its work is done, with the reading of the clock it served, so
    // other once-a-second work can ride on the same wake-up.
    QList<QDateTime> ticked;
    QObject::connect(rig.scheduler.get(), &Scheduler::ticked, [&](const QDateTime& now) {
        QCOMPARE(rig.starts.size(), 1); // after the entry started
        ticked << now;
    });
    rig.clock.set(at("2024-05-06 07:59:59.990"));
    rig.scheduler->setRunning(true);
    QVERIFY(rig.scheduler->isRunning());
    rig.clock.set(at("2024-05-06 08:00:00.005"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.starts.size(), 1, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!ticked.isEmpty(), 2000);
    QCOMPARE(ticked.first(), at("2024-05-06 08:00:00.005"));
    QVERIFY(rig.scheduler->isRunning()); // re-armed after the tick
    rig.scheduler->setRunning(false);
    QVERIFY(!rig.scheduler->isRunning());
}

QTEST_GUILESS_MAIN(SchedulerTest)
#include "tst_scheduler.moc"
