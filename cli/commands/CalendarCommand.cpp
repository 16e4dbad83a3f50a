// calendar show|period|day|import|makeup: the school calendar (Calendar.ini) and how each date
// rings.
#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/DayPlan.h"
#include "calendar/core/HolidayFiles.h"
#include "calendar/core/Holidays.h"
#include "cli/Command.h"
#include "schedule/core/SchoolYear.h"
#include "schedule/core/Timetables.h"

#include <QDir>

namespace lq::cli {
namespace {

using namespace lq::calendar;

// Returns the parsed date, or stops the command with a message that names the accepted form and
// echoes the text it got.
QDate dateArg(const QString& text)
{
    const std::optional<QDate> date = parseDate(text);
    if (!date)
        fail(QStringLiteral("not a date that exists (YYYY-MM-DD): %1").arg(text));
    return *date;
}

// Returns the weekday number parseWeekday gives, or stops the command with a message that lists
// the accepted spellings.
int weekdayArg(const QString& text)
{
    const std::optional<int> weekday = parseWeekday(text);
    if (!weekday)
        fail(QStringLiteral("not a weekday (1-7, mon-sun, 周一-周日): %1").arg(text));
    return *weekday;
}

// Stops before anything is written, so a period or day setting never names a timetable the folder
// does not have.
void requireTimetable(const Timetables& timetables, const QString& name)
{
    if (!timetables.exists(name))
        fail(QStringLiteral("no timetable %1").arg(name));
}

// The calendar as stored; a file that does not read as a whole stops every command, so that
// nothing is built on what was left out of it.
SchoolCalendar loadWhole(const CalendarFile& file)
{
    // The path is checked before it is parsed, so a file that cannot be read stops here and is not
    // reported as load problems.
    requireReadable(file.path());
    QList<CalendarProblem> problems;
    const SchoolCalendar cal = file.load(&problems);
    // Every problem goes into the one failure message, one per line, so the whole list is seen at
    // once rather than only the first.
    if (!problems.isEmpty()) {
        QStringList lines;
        for (const CalendarProblem& p : problems)
            lines << p.message();
        fail(lines.join(u'\n'));
    }
    return cal;
}

// Builds the failure text for a write: the path with native separators, then the file's own last
// error.
QString writeFailed(const CalendarFile& file)
{
    return QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(file.path()), file.lastError());
}

// Prints one tab-separated line per date, starting at --from (default today) for --days dates
// (default 7): the date, its real weekday, the timetable and weekday it rings as, on or off, and
// the reason.
void show(Context& c, const ProgramFolder& folder)
{
    QDate from = c.now.date();
    int days = 7;
    while (!c.args.isEmpty()) {
        const QString opt = c.args.take(QString());
        if (opt == u"--from") {
            from = dateArg(c.args.take(QStringLiteral("first date")));
        } else if (opt == u"--days") {
            bool ok = false;
            days = c.args.take(QStringLiteral("number of days")).toInt(&ok);
            // A value that is not a number, or zero or less, is a usage error: "--days 0" and
            // "--days x" are both refused.
            if (!ok || days < 1)
                usageError(QStringLiteral("--days takes a positive whole number"));
        } else {
            usageError(QStringLiteral("unknown option: %1").arg(opt));
        }
    }
    // The loaded calendar is thrown away; the call only makes a calendar with problems stop the
    // listing before any line is printed, since the plans come from the school year.
    loadWhole(CalendarFile(folder.calendar()));
    requireReadable(folder.config());
    const SchoolYear year = SchoolYear::load(folder);
    const Holidays holidays(folder);
    const QSet<QString> names = year.names();
    for (int i = 0; i < days; ++i) {
        // With --from 2024-09-01 --days 3 the dates are 09-01, 09-02 and 09-03.
        const QDate date = from.addDays(i);
        // Each date is resolved on its own from the school year's calendar, the timetable names
        // and the holiday list.
        const DayPlan plan = resolve(year.calendar, names, holidays.list(), date);
        c.out << dateText(date) << '\t' << date.dayOfWeek() << '\t' << plan.timetable << '\t' << plan.weekday << '\t'
              << (plan.off ? "off" : "on") << '\t' << plan.fullReason() << '\n';
    }
}

void period(Context& c, const ProgramFolder& folder)
{
    const QString sub = c.args.take(QStringLiteral("period command"));
    CalendarFile file(folder.calendar());
    // Loaded once, up front: list prints this copy, and remove checks its number against this
    // copy's count.
    const SchoolCalendar cal = loadWhole(file);
    if (sub == u"list") {
        c.args.expectEnd();
        for (int i = 0; i < cal.periods.size(); ++i) {
            const CalendarPeriod& p = cal.periods.at(i);
            // Numbers start at 1 in stored order, the same numbers remove takes.
            c.out << i + 1 << '\t' << p.begin << '\t' << p.end << '\t' << p.timetable << '\t' << p.label << '\n';
        }
    } else if (sub == u"add") {
        const QString begin = c.args.take(QStringLiteral("begin (M-D or YYYY-MM-DD)"));
        const QString end = c.args.take(QStringLiteral("end (M-D or YYYY-MM-DD)"));
        const QString timetable = c.args.take(QStringLiteral("timetable"));
        QString label;
        while (!c.args.isEmpty()) {
            const QString opt = c.args.take(QString());
            if (opt == u"--label")
                label = c.args.take(QStringLiteral("label"));
            else
                usageError(QStringLiteral("unknown option: %1").arg(opt));
        }
        QString why;
        // The begin, end and label are checked here, before the timetable name, so a malformed
        // date is reported ahead of a missing timetable.
        const std::optional<CalendarPeriod> p = CalendarPeriod::make(begin, end, timetable, label, &why);
        if (!p)
            fail(why);
        requireTimetable(Timetables(folder), timetable);
        if (!file.addPeriod(*p))
            fail(writeFailed(file));
    } else if (sub == u"remove") {
        bool ok = false;
        const int n = c.args.take(QStringLiteral("period number")).toInt(&ok);
        c.args.expectEnd();
        // With three periods stored, 1 to 3 pass and 0 or 4 fail; a word that is not a number
        // leaves ok false and fails too.
        if (!ok || n < 1 || n > cal.periods.size())
            fail(QStringLiteral("no period %1 (see calendar period list)").arg(n));
        if (!file.removePeriod(n))
            fail(writeFailed(file));
    } else {
        usageError(QStringLiteral("unknown period command: %1").arg(sub));
    }
}

void day(Context& c, const ProgramFolder& folder)
{
    const QString sub = c.args.take(QStringLiteral("day command"));
    CalendarFile file(folder.calendar());
    loadWhole(file);
    const QDate first = dateArg(c.args.take(QStringLiteral("date (YYYY-MM-DD)")));
    QDate last = first;
    // A second date is taken only when the next argument reads as a date, so "day set 2024-10-01
    // off" reads off as the kind, not as a last date.
    if (!c.args.isEmpty() && parseDate(c.args.rest().first()))
        last = dateArg(c.args.take(QString()));
    if (last < first)
        fail(QStringLiteral("the last date (%1) is before the first (%2)").arg(dateText(last), dateText(first)));
    // The range is inclusive and capped by its day count: 2024-01-01 to 2034-01-01 is 3653 days
    // and passes, while a gap of 3661 days is refused.
    if (first.daysTo(last) > 3660)
        usageError(QStringLiteral("at most ten years of dates at once"));
    // clear needs no kind and returns here; only set goes on to read one.
    if (sub == u"clear") {
        c.args.expectEnd();
        if (!file.clearDays(first, last))
            fail(writeFailed(file));
        return;
    }
    if (sub != u"set")
        usageError(QStringLiteral("unknown day command: %1").arg(sub));
    DaySetting s;
    const QString kind = c.args.take(QStringLiteral("off, workday WEEKDAY or timetable NAME"));
    if (kind == u"off") {
        s.kind = DaySetting::Kind::Off;
    } else if (kind == u"workday") {
        s.kind = DaySetting::Kind::Workday;
        // The date rings as the given weekday.
        s.weekday = weekdayArg(c.args.take(QStringLiteral("weekday")));
    } else if (kind == u"timetable") {
        s.kind = DaySetting::Kind::Timetable;
        s.timetable = c.args.take(QStringLiteral("timetable"));
        requireTimetable(Timetables(folder), s.timetable);
    } else {
        usageError(QStringLiteral("not off, workday or timetable: %1").arg(kind));
    }
    while (!c.args.isEmpty()) {
        const QString opt = c.args.take(QString());
        if (opt == u"--label")
            s.label = c.args.take(QStringLiteral("label"));
        else if (opt == u"--as" && s.kind == DaySetting::Kind::Timetable)
            s.weekday = weekdayArg(c.args.take(QStringLiteral("weekday")));
        else
            usageError(QStringLiteral("unknown option: %1").arg(opt));
    }
    // The whole range and the one setting are handed over in a single call.
    if (!file.setDays(first, last, s))
        fail(writeFailed(file));
}

void import(Context& c, const ProgramFolder& folder)
{
    const QStringList paths = c.args.takeAll();
    if (paths.isEmpty())
        usageError(QStringLiteral("missing holiday file (.json or .ics)"));
    CalendarFile file(folder.calendar());
    // Loaded only so a calendar with problems stops the import before any holiday file is read.
    loadWhole(file);
    // Every file is read before anything is stored: one broken file stores nothing of any.
    const HolidayFilesRead read = readHolidayFiles(paths);
    if (!read.problems.isEmpty())
        fail(read.problems.join(u'\n') + QStringLiteral("\nnothing imported"));
    if (!file.replaceImported(read.years, read.days))
        fail(writeFailed(file));
    // The per-file lines are printed only after the store succeeded.
    for (const QString& line : read.done)
        c.out << line << '\n';
}

int run(Context& c)
{
    const QString sub = c.args.take(QStringLiteral("calendar command"));
    const ProgramFolder folder = c.folder();
    if (sub == u"show") {
        show(c, folder);
    } else if (sub == u"period") {
        period(c, folder);
    } else if (sub == u"day") {
        day(c, folder);
    } else if (sub == u"import") {
        import(c, folder);
    } else if (sub == u"makeup") {
        // The word is read and the argument list checked for its end before the word is checked,
        // so extra arguments fail first.
        const QString onOff = c.args.take(QStringLiteral("on or off"));
        c.args.expectEnd();
        if (onOff != u"on" && onOff != u"off")
            usageError(QStringLiteral("makeup takes on or off, not %1").arg(onOff));
        CalendarFile file(folder.calendar());
        // Loaded so that a calendar with problems is never rewritten with only the makeup switch
        // changed.
        loadWhole(file);
        if (!file.setFollowMakeup(onOff == u"on"))
            fail(writeFailed(file));
    } else {
        usageError(QStringLiteral("unknown calendar command: %1").arg(sub));
    }
    return kOk;
}

} // namespace

const Command& calendarCommand()
{
    // Built once, on the first call; the command needs an existing folder and dispatches through
    // run.
    static const Command command{"calendar", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
