// The journal of a data folder with a calendar and named timetables: a date's first line says
// which timetable it rings and why, a start names the timetable its entry came from, a silent
// second is told by the entry of the day's timetable, and a change of the calendar during the
// day is journaled at the next tick. A folder without either journals as it always has.
#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/Holidays.h"
#include "journal/core/Journal.h"
#include "journal/core/RingRecorder.h"
#include "journal/core/TestRing.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Scheduler.h"
#include "schedule/core/SchoolYear.h"
#include "schedule/core/Timetables.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeJournalWriter.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lq;
using namespace lq::calendar;
using namespace lq::journal;

namespace {

const QString kExam = QStringLiteral("考试");

// Entries without passes: each start is journaled and over at once, no device in the way.
struct Entry
{
    QString timetable;
    QString key;
    QString value;
    QString params;
};

QList<Entry> entries()
{
    const QString def = defaultTimetable();
    return {
        {def, "8:00:00", "1,0,1", "0,1,1,0,,"},          // daily
        {def, "8:00:05", "1,0,1", "0,1,1,1,1111100,"},   // weekdays
        {kExam, "8:00:05", "1,0,1", "0,1,1,1,1000000,"}, // Mondays only
        {kExam, "8:00:10", "1,1,1", "0,1,1,0,,"},        // daily, exempt from holidays
    };
}

QDate day(const char* text)
{
    return *parseDate(QString::fromLatin1(text));
}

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
    std::shared_ptr<test::FakeJournalWriter::Lines> lines =
        std::make_shared<test::FakeJournalWriter::Lines>();
    std::unique_ptr<Journal> journal;
    std::unique_ptr<RingRecorder> recorder;

    Rig(const QDate& date, bool withCalendar) : clock(QDateTime(date, QTime(7, 59, 58)))
    {
        QVERIFY(test::writeFileBytes(dir.filePath("music/a.wav"), "a"));
        library = std::make_unique<Library>(folder);
        library->addFiles({dir.filePath("music/a.wav")});
        Timetables timetables(folder);
        for (const Entry& e : entries()) {
            if (e.timetable != defaultTimetable()) {
                if (!withCalendar)
                    continue;
                if (!timetables.exists(e.timetable))
                    QVERIFY2(timetables.add(e.timetable), qPrintable(timetables.lastError()));
            }
            ScheduleFile file(timetables.pathOf(e.timetable));
            QVERIFY2(file.save(e.key, TimeValue{e.value}, TimeParams::parse(e.params)),
                     qPrintable(file.lastError()));
        }
        if (withCalendar) {
            CalendarFile cal(folder.calendar());
            QVERIFY(cal.addPeriod(*CalendarPeriod::make("2026-05-12", "2026-05-20", kExam, "期中")));
            QVERIFY(cal.setDays(day("2026-05-11"), day("2026-05-11"),
                                DaySetting{DaySetting::Kind::Timetable, 0, kExam, "期中考试"}));
            QVERIFY(cal.setDays(day("2026-05-13"), day("2026-05-13"),
                                DaySetting{DaySetting::Kind::Off, 0, {}, "运动会"}));
            QVERIFY(cal.setDays(day("2026-05-16"), day("2026-05-16"),
                                DaySetting{DaySetting::Kind::Workday, 1, {}, "补班"}));
            // Names a timetable that is gone: the default rings, and the day's line says so.
            QVERIFY(cal.setDays(day("2026-05-26"), day("2026-05-26"),
                                DaySetting{DaySetting::Kind::Timetable, 0, "半天", {}}));
        }
        holidays = std::make_unique<Holidays>(folder);
        holidays->reload();
        library->load();
        scheduler = std::make_unique<Scheduler>(clock, folder, player, *holidays, *library);
        scheduler->reloadTimeList();
        journal = std::make_unique<Journal>(std::make_unique<test::FakeJournalWriter>(lines));
        recorder = std::make_unique<RingRecorder>(*journal, clock, device, player);
        recorder->watch(*scheduler, *holidays, folder);
    }

    // Ticks as the timer makes them, each followed by the signal the timer sends after its
    // work, up to the tick of second `to`.
    void runTo(const QTime& to)
    {
        const QDateTime last = QDateTime(clock.now().date(), to).addMSecs(5);
        for (QDateTime t = clock.now().addMSecs(-clock.now().time().msec() + 1005); t <= last;
             t = t.addSecs(1))
            tickAt(t);
    }
    void tickAt(const QDateTime& t)
    {
        clock.set(t);
        scheduler->tick();
        Q_EMIT scheduler->ticked(t);
        QCoreApplication::processEvents(); // the held-back seconds, as the event loop takes them
    }

    // Each line as "time event key [tracks] note [timetable]".
    QStringList readable()
    {
        QCoreApplication::processEvents(); // the queued held-back seconds
        if (!journal->flush())
            return {QStringLiteral("<journal did not drain>")};
        QStringList out;
        for (const QString& l : lines->snapshot()) {
            const std::optional<Record> r = parseLine(l);
            if (!r) {
                out << QStringLiteral("<unreadable> ") + l;
                continue;
            }
            QStringList parts{r->when.time().toString(QStringLiteral("H:mm:ss")), r->event,
                              r->key.isEmpty() ? QStringLiteral("-") : r->key};
            if (!r->note.isEmpty())
                parts << r->note;
            if (!r->timetable.isEmpty())
                parts << u'[' + r->timetable + u']';
            out << parts.join(u' ');
        }
        return out;
    }
};

} // namespace

class RingRecorderCalendarTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aDayOfTheCalendar_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("withCalendar");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("a date set to a timetable: its entries, not the default's")
            << day("2026-05-11") << true
            << QStringList{"7:59:59 day - day: 期中考试 [考试]", "8:00:05 start 8:00:05 [考试]",
                           "8:00:05 end 8:00:05 0 passes", "8:00:10 start 8:00:10 [考试]",
                           "8:00:10 end 8:00:10 0 passes"};
        QTest::newRow("a dated period: a weekly entry of its timetable is silent by its own rule")
            << day("2026-05-12") << true
            << QStringList{"7:59:59 day - period: 期中 [考试]", "8:00:05 silent 8:00:05 week [考试]",
                           "8:00:10 start 8:00:10 [考试]", "8:00:10 end 8:00:10 0 passes"};
        QTest::newRow("an off day inside the period: only the exempt entry rings, the reason is the day's")
            << day("2026-05-13") << true
            << QStringList{"7:59:59 day - day: 运动会 (off) [考试]",
                           "8:00:05 silent 8:00:05 holiday (day: 运动会) [考试]",
                           "8:00:10 start 8:00:10 [考试]", "8:00:10 end 8:00:10 0 passes"};
        QTest::newRow("a make-up Saturday follows Monday's entries")
            << day("2026-05-16") << true
            << QStringList{"7:59:59 day - day: 补班 (as weekday 1) [考试]", "8:00:05 start 8:00:05 [考试]",
                           "8:00:05 end 8:00:05 0 passes", "8:00:10 start 8:00:10 [考试]",
                           "8:00:10 end 8:00:10 0 passes"};
        QTest::newRow("an ordinary day rings the default timetable")
            << day("2026-05-25") << true
            << QStringList{"7:59:59 day - default [默认作息]", "8:00:00 start 8:00:00 [默认作息]",
                           "8:00:00 end 8:00:00 0 passes", "8:00:05 start 8:00:05 [默认作息]",
                           "8:00:05 end 8:00:05 0 passes"};
        QTest::newRow("a timetable gone from the folder: the default rings, and the line says so")
            << day("2026-05-26") << true
            << QStringList{"7:59:59 day - day: 2026-05-26 (no timetable 半天: 默认作息 rings) [默认作息]",
                           "8:00:00 start 8:00:00 [默认作息]", "8:00:00 end 8:00:00 0 passes",
                           "8:00:05 start 8:00:05 [默认作息]", "8:00:05 end 8:00:05 0 passes"};
        QTest::newRow("no calendar, no timetables: the lines of before")
            << day("2026-05-11") << false
            << QStringList{"8:00:00 start 8:00:00", "8:00:00 end 8:00:00 0 passes", "8:00:05 start 8:00:05",
                           "8:00:05 end 8:00:05 0 passes"};
    }
    void aDayOfTheCalendar()
    {
        QFETCH(QDate, date);
        QFETCH(bool, withCalendar);
        QFETCH(QStringList, expected);
        Rig rig(date, withCalendar);
        rig.runTo(QTime(8, 0, 12));
        QCOMPARE(rig.readable(), expected);
    }

    // The first line of a new date is its day's line, and a calendar changed during the day is
    // journaled once, at the next tick; ticks with nothing new write nothing.
    void daysLinesFollowTheDateAndTheCalendar()
    {
        Rig rig(day("2026-05-15"), true);
        rig.runTo(QTime(7, 59, 59));
        QVERIFY(CalendarFile(rig.folder.calendar())
                    .setDays(day("2026-05-15"), day("2026-05-15"),
                             DaySetting{DaySetting::Kind::Off, 0, {}, "停电"}));
        rig.scheduler->setSchoolYear(SchoolYear::load(rig.folder));
        rig.runTo(QTime(8, 0, 2));
        rig.tickAt(QDateTime(day("2026-05-16"), QTime(0, 0, 0, 5)));
        rig.runTo(QTime(0, 0, 2));
        QCOMPARE(rig.readable(),
                 (QStringList{"7:59:59 day - period: 期中 [考试]", "8:00:00 day - day: 停电 (off) [考试]",
                              "0:00:00 day - day: 补班 (as weekday 1) [考试]"}));
    }

    // A test ring plays the entry of the timetable it is asked for, and its start says which.
    void aTestRingNamesItsTimetable_data()
    {
        QTest::addColumn<QString>("timetable");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("found");
        QTest::newRow("a named timetable's own entry") << kExam << "8:00:10" << true;
        QTest::newRow("the default's entry, not in the named one") << kExam << "8:00:00" << false;
        QTest::newRow("the default by an empty name") << QString() << "8:00:00" << true;
        QTest::newRow("the default by its name") << defaultTimetable() << "8:00:00" << true;
        QTest::newRow("a timetable that does not exist") << "半天"
                                                         << "8:00:00" << false;
    }
    void aTestRingNamesItsTimetable()
    {
        QFETCH(QString, timetable);
        QFETCH(QString, key);
        QFETCH(bool, found);
        Rig rig(day("2026-05-25"), true);
        const std::optional<DueEntry> entry = storedEntry(rig.folder, key, timetable);
        QCOMPARE(entry.has_value(), found);
        if (!found)
            return;
        QCOMPARE(entry->key, key);
        rig.recorder->beginTestRing(key, timetable);
        // Ended before its first sound: its start is written as it closes.
        rig.recorder->programEnded();
        const QString named = timetable.isEmpty() ? QString() : QStringLiteral(" [") + timetable + u']';
        QCOMPARE(rig.readable().filter(QStringLiteral("test-start")),
                 QStringList{QStringLiteral("7:59:58 test-start %1%2").arg(key, named)});
    }
};

QTEST_GUILESS_MAIN(RingRecorderCalendarTest)
#include "tst_ringrecorder_calendar.moc"
