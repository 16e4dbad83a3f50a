// The calendar through the due check and the planner: a year of days with a month-day period
// over New Year, dated periods, imported holidays with their make-up days and day settings, run
// through both, starts the same entries at the same instants; a folder without a calendar
// plans and rings as before.
#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/HolidayImport.h"
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/Planner.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Scheduler.h"
#include "schedule/core/Timetables.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

using namespace lq;
using namespace lq::calendar;

namespace {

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
        {def, "8:00:00", "1,0,1", "1,1,1,1,1111100,"},         // weekdays
        {def, "9:00:00", "1,1,1", "1,1,1,0,,"},                // daily, exempt from holidays
        {def, "10:00:00", "1,0,1", "1,1,1,2,1000000000000010000000000000000,"}, // the 1st, the 15th
        {def, "11:00:00", "1,0,1", "1,1,1,3,2026-05-09,"},     // a make-up Saturday's date
        {def, "12:00:00", "1,0,1", "1,1,1,4,,"},               // once
        {"冬季作息", "7:30:00", "1,0,1", "1,1,1,1,1111100,"},    // weekdays
        {"冬季作息", "8:00:00", "1,1,1", "1,1,1,1,0000011,"},    // weekends, exempt
        {"冬季作息", "17:00:00", "1,0,1", "1,1,1,0,,"},          // daily
        {"冬季作息", "18:00:00", "1,0,1", "1,1,1,4,,"},          // once, in winter
        {"考试", "8:30:00", "1,0,1", "1,1,1,1,1111100,"},        // weekdays
        {"考试", "9:00:00", "1,0,1", "1,1,1,0,,"},               // daily, not exempt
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
    QStringList starts;

    explicit Rig(bool withCalendar)
    {
        Timetables timetables(folder);
        for (const Entry& e : entries()) {
            if (e.timetable != defaultTimetable()) {
                if (!withCalendar)
                    continue;
                if (!timetables.exists(e.timetable) && !timetables.add(e.timetable))
                    qFatal("%s", qPrintable(timetables.lastError()));
            }
            ScheduleFile file(timetables.pathOf(e.timetable));
            if (!file.save(e.key, TimeValue{e.value}, TimeParams::parse(e.params)))
                qFatal("%s", qPrintable(file.lastError()));
        }
        if (!ini::writeString(folder.config(), QStringLiteral("Holiday"), QStringLiteral("7-20"), QStringLiteral("8-31")))
            qFatal("cannot store a holiday period");
        if (withCalendar) {
            CalendarFile cal(folder.calendar());
            QFile json(QStringLiteral(LQ_HOLIDAY_DATA "/2026.json"));
            if (!json.open(QIODevice::ReadOnly))
                qFatal("no holiday data");
            const HolidayImport read = readHolidayFile(json.fileName(), json.readAll());
            bool ok = read.isGood() && cal.replaceImported(read.years, read.days);
            ok = ok && cal.addPeriod(*CalendarPeriod::make("10-1", "4-30", "冬季作息", QString()));
            ok = ok && cal.addPeriod(*CalendarPeriod::make("2026-06-22", "2026-07-03", "考试", "期末"));
            // A Config.ini holiday period does not silence a day set to work.
            ok = ok && cal.setDays(day("2026-07-25"), day("2026-07-25"),
                                   DaySetting{DaySetting::Kind::Timetable, 3, "考试", "补考"});
            ok = ok && cal.setDays(day("2026-03-10"), day("2026-03-11"), DaySetting{DaySetting::Kind::Off, 0, {}, "运动会"});
            ok = ok && cal.setDays(day("2026-11-07"), day("2026-11-07"), DaySetting{DaySetting::Kind::Workday, 1, {}, {}});
            // A day naming a timetable that is gone rings the default.
            ok = ok && cal.setDays(day("2026-09-12"), day("2026-09-12"),
                                   DaySetting{DaySetting::Kind::Timetable, 2, "半天", {}});
            if (!ok)
                qFatal("cannot store the calendar");
        }
        holidays = std::make_unique<Holidays>(folder);
        library = std::make_unique<Library>(folder);
        library->load();
        scheduler = std::make_unique<Scheduler>(clock, folder, player, *holidays, *library);
        scheduler->reloadTimeList();
        QObject::connect(scheduler.get(), &Scheduler::entryStarted,
                         [this](const QString& key, const QDateTime& planned, const QDateTime&) {
                             starts << planned.toString(QStringLiteral("yyyy-MM-dd ")) + key;
                         });
    }

    void tickAtSecond(qint64 second)
    {
        clock.set(QDateTime::fromMSecsSinceEpoch(second * 1000 + 5));
        scheduler->tick();
    }

    QStringList planned(const QDate& first, int days, QStringList* timetables = nullptr)
    {
        QStringList out;
        const QList<PlannedStart> plan =
            nextStarts(scheduler->timeList(), folder.timeMusicList(), holidays->list(), scheduler->schoolYear(),
                       library->musicLib(), QDateTime(first, QTime(0, 0)), 1'000'000, days);
        for (const PlannedStart& s : plan) {
            if (s.at.date() >= first.addDays(days))
                continue;
            out << s.at.toString(QStringLiteral("yyyy-MM-dd ")) + s.key;
            if (timetables)
                *timetables << s.timetable;
        }
        return out;
    }

    // Ticks the second before and the second of every entry's time, every day.
    void ringThrough(const QDate& first, int days)
    {
        QList<QTime> times;
        for (const Entry& e : entries())
            if (!times.contains(*parseTimeKey(e.key)))
                times << *parseTimeKey(e.key);
        std::sort(times.begin(), times.end());
        for (int d = 0; d < days; ++d) {
            for (const QTime& t : std::as_const(times)) {
                const qint64 s = QDateTime(first.addDays(d), t).toSecsSinceEpoch();
                tickAtSecond(s - 1);
                tickAtSecond(s);
            }
        }
    }
};

} // namespace

class SchedulerCalendarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
    void dueCheckAndPlannerAgreeOverAYear_data();
    void dueCheckAndPlannerAgreeOverAYear();
};

void SchedulerCalendarTest::dueCheckAndPlannerAgreeOverAYear_data()
{
    QTest::addColumn<bool>("withCalendar");
    QTest::newRow("calendar") << true;
    QTest::newRow("no calendar") << false;
}

void SchedulerCalendarTest::dueCheckAndPlannerAgreeOverAYear()
{
    QFETCH(bool, withCalendar);
    Rig rig(withCalendar);
    // From the October before, so the winter period is met on both sides of New Year.
    const QDate first = day("2025-10-01");
    const int days = 457;
    QStringList timetables;
    const QStringList planned = rig.planned(first, days, &timetables);
    rig.ringThrough(first, days);

    QStringList onlyRung, onlyPlanned;
    for (const QString& s : std::as_const(rig.starts))
        if (!planned.contains(s))
            onlyRung << s;
    for (const QString& s : planned)
        if (!rig.starts.contains(s))
            onlyPlanned << s;
    QVERIFY2(onlyRung.isEmpty() && onlyPlanned.isEmpty(),
             qPrintable(QStringLiteral("rung only: %1; planned only: %2")
                            .arg(onlyRung.mid(0, 10).join(QStringLiteral(", ")),
                                 onlyPlanned.mid(0, 10).join(QStringLiteral(", ")))));
    QCOMPARE(rig.starts, planned);

    struct Expect
    {
        const char* start;
        bool withCalendar; // rings with the calendar
        bool without;      // rings without it
    };
    const Expect expected[] = {
        {"2026-01-05 7:30:00", true, false},  // winter, over New Year
        {"2026-01-05 8:00:00", false, true},  // the default's weekday bell is not winter's
        {"2026-01-01 17:00:00", false, false}, // 元旦: winter's daily bell is silent
        {"2026-01-03 8:00:00", true, false},  // 元旦 Saturday: winter's exempt weekend bell
        {"2026-01-04 7:30:00", true, false},  // make-up Sunday as Friday
        {"2026-01-04 8:00:00", false, false}, // ... so not a weekend bell
        {"2026-03-10 7:30:00", false, false}, // sports day, off
        {"2026-05-01 8:00:00", false, true},  // 劳动节 Friday
        {"2026-05-01 9:00:00", true, true},   // exempt, daily
        {"2026-05-09 8:00:00", true, false},  // make-up Saturday as Tuesday, summer: the default
        {"2026-05-09 11:00:00", true, true},  // its fixed date
        {"2026-06-22 8:30:00", true, false},  // exams by date
        {"2026-06-22 9:00:00", true, true},   // the exams' daily bell, the default's exempt one
        {"2026-07-25 8:30:00", true, false},  // inside the Config.ini period, set to exams as Wednesday
        {"2026-07-27 8:00:00", false, false}, // inside the Config.ini period
        {"2026-09-12 8:00:00", true, false},  // a gone timetable: the default, as Tuesday
        {"2026-10-10 7:30:00", true, false},  // 国庆 make-up Saturday, winter, as Wednesday
        {"2026-11-07 7:30:00", true, false},  // a Saturday set to work as Monday
    };
    for (const Expect& e : expected) {
        const bool rings = withCalendar ? e.withCalendar : e.without;
        QVERIFY2(rig.starts.contains(QString::fromUtf8(e.start)) == rings, e.start);
    }
    // Each once entry rings once: the default's in the first days, winter's on its first
    // winter day.
    QCOMPARE(rig.starts.filter(QStringLiteral(" 12:00:00")).size(), 1);
    QCOMPARE(rig.starts.filter(QStringLiteral(" 18:00:00")).size(), withCalendar ? 1 : 0);
    if (withCalendar) {
        QCOMPARE(timetables.at(planned.indexOf(QStringLiteral("2026-06-22 8:30:00"))), QStringLiteral("考试"));
        QCOMPARE(timetables.at(planned.indexOf(QStringLiteral("2026-09-12 8:00:00"))), defaultTimetable());
    } else {
        QVERIFY(!timetables.contains(QStringLiteral("考试")));
    }
}

QTEST_GUILESS_MAIN(SchedulerCalendarTest)
#include "tst_scheduler_calendar.moc"
