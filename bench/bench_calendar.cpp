// The school year at scale: 20 named timetables of 500 entries each and ten years of imported
// holidays. Times `lingquanctl calendar show --days 3660` and `lingquanctl next --count 1000`
// on such a folder (the real program, start-up included), the same work in this process, and
// the due check's cost per tick with and without the calendar.
//
// Usage: bench_calendar [ticks (default 200000)]
#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/HolidayImport.h"
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/Planner.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Scheduler.h"
#include "schedule/core/SchoolYear.h"
#include "schedule/core/Timetables.h"
#include "storage/ini/Codec.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace lq;
using namespace lq::calendar;

namespace {

constexpr int kTimetables = 20;
constexpr int kEntries = 500;

void fatal(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::exit(1);
}

// A timetable file written in one go: 500 weekday entries a minute apart from 6:00.
void writeTimetable(const QString& path, int offsetSeconds)
{
    QByteArray time = "[Time]\r\n";
    QByteArray params = "[" + ScheduleFile::paramsSection().toLatin1() + "]\r\n";
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray key = timeKey(QTime(6, 0).addSecs(i * 60 + offsetSeconds)).toLatin1();
        time += key + "=1,0,1\r\n";
        params += key + "=1,1,1,1,1111100,\r\n";
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(time + params) < 0)
        fatal(QStringLiteral("cannot write ") + path);
}

void makeFolder(const ProgramFolder& folder, bool withYear)
{
    writeTimetable(folder.timeMusicList(), 0);
    if (!withYear)
        return;
    QDir().mkpath(folder.timetables());
    Timetables timetables(folder);
    for (int t = 0; t < kTimetables; ++t)
        writeTimetable(timetables.pathOf(QStringLiteral("作息%1").arg(t)), t + 1);
    CalendarFile cal(folder.calendar());
    // Ten years of holidays: the published 2026 days again in each year from 2026 on.
    QFile json(QStringLiteral(LQ_HOLIDAY_DATA "/2026.json"));
    if (!json.open(QIODevice::ReadOnly))
        fatal(QStringLiteral("no holiday data"));
    const HolidayImport y2026 = readHolidayFile(json.fileName(), json.readAll());
    QMap<QDate, ImportedDay> days;
    QList<int> years;
    for (int y = 0; y < 10; ++y) {
        years << 2026 + y;
        for (auto it = y2026.days.cbegin(); it != y2026.days.cend(); ++it)
            days.insert(it.key().addYears(y), *it);
    }
    if (!cal.replaceImported(years, days))
        fatal(cal.lastError());
    // Two month-day periods and four dated terms a year, over the timetables.
    bool ok = cal.addPeriod(*CalendarPeriod::make("5-1", "9-30", "作息0", QString())) &&
              cal.addPeriod(*CalendarPeriod::make("10-1", "4-30", "作息1", QString()));
    for (int y = 0; y < 10 && ok; ++y)
        for (int term = 0; term < 4 && ok; ++term) {
            const QDate first(2026 + y, 1 + term * 3, 10);
            ok = cal.addPeriod(*CalendarPeriod::make(dateText(first), dateText(first.addDays(20)),
                                                     QStringLiteral("作息%1").arg(2 + (y * 4 + term) % 18),
                                                     QString()));
        }
    if (!ok)
        fatal(cal.lastError());
    std::printf("folder: %d timetables x %d entries, %lld imported days, %d periods\n", kTimetables + 1, kEntries,
                qint64(days.size()), 42);
}

double runCtl(const QString& dir, const QStringList& args, int* lines)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(LQ_CTL), QStringList{"--dir", dir} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        fatal(QStringLiteral("lingquanctl %1 failed: %2").arg(args.join(u' '), QString::fromLocal8Bit(p.readAllStandardError())));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    *lines = int(p.readAllStandardOutput().count('\n'));
    return ms;
}

// Idle ticks through a day of seconds, no entry due: the cost of a tick.
double tickCost(const ProgramFolder& folder, int ticks)
{
    test::FakeClock clock;
    test::FakeMediaDevice device;
    Player player(device);
    Holidays holidays(folder);
    Library library(folder);
    Scheduler scheduler(clock, folder, player, holidays, library);
    scheduler.reloadTimeList();
    // From midnight: the entries are from 6:00 on, so the seconds before are idle but for the
    // look-up every tick makes.
    const qint64 start = QDateTime(QDate(2026, 3, 2), QTime(0, 0)).toSecsSinceEpoch();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < ticks; ++i) {
        clock.set(QDateTime::fromMSecsSinceEpoch((start + i % 21000) * 1000 + 5));
        scheduler.tick();
    }
    return double(t.nsecsElapsed()) / ticks;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(1000, atoi(argv[1])) : 200000;
    qputenv("TZ", "Asia/Shanghai");

    QTemporaryDir withDir;
    QTemporaryDir withoutDir;
    const ProgramFolder with(withDir.path());
    const ProgramFolder without(withoutDir.path());
    makeFolder(with, true);
    makeFolder(without, false);

    int lines = 0;
    for (int i = 0; i < 2; ++i) { // the first run warms the page cache
        const double show = runCtl(with.path(), {"calendar", "show", "--from", "2026-01-01", "--days", "3660"}, &lines);
        std::printf("lingquanctl calendar show --days 3660: %.0f ms (%d lines)\n", show, lines);
        const double next = runCtl(with.path(), {"next", "--from", "2026-01-01 0:00:00", "--count", "1000"}, &lines);
        std::printf("lingquanctl next --count 1000: %.0f ms (%d lines)\n", next, lines);
    }

    QElapsedTimer t;
    t.start();
    const SchoolYear year = SchoolYear::load(with);
    const double loadMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const QSet<QString> names = year.names();
    int off = 0;
    for (int d = 0; d < 3660; ++d)
        off += resolve(year.calendar, names, NameValueList(), QDate(2026, 1, 1).addDays(d)).off ? 1 : 0;
    const double resolveMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const QList<PlannedStart> starts =
        nextStarts(ScheduleFile(with.timeMusicList()).entries(), with.timeMusicList(), NameValueList(), year,
                   NameValueList(), QDateTime(QDate(2026, 1, 1), QTime(0, 0)), 1000);
    const double planMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("in process: load %.1f ms, resolve 3660 days %.1f ms (%d off), plan 1000 starts %.1f ms (%lld)\n",
                loadMs, resolveMs, off, planMs, qint64(starts.size()));

    const double plain = tickCost(without, ticks);
    const double calendar = tickCost(with, ticks);
    std::printf("due check per idle tick (%d ticks): without calendar %.0f ns, with calendar and 20 timetables "
                "%.0f ns\n",
                ticks, plain, calendar);
    return 0;
}
