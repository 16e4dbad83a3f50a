// The school calendar: a month of how each date rings, the day settings, the periods, the
// holiday import and "不执行调休"; the edits the window's calendar tab makes, by the same
// rules and refusals as the companion's `calendar` command, each journaled with the account.
#include "web/pages/Pages.h"

#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/DayPlan.h"
#include "calendar/core/HolidayFiles.h"
#include "calendar/core/Holidays.h"
#include "schedule/core/SchoolYear.h"
#include "schedule/core/Timetables.h"
#include "storage/ini/IniStore.h"

#include <httplib.h>

#include <QDateTime>
#include <QDir>

namespace lq::web {

namespace {

using namespace lq::calendar;

// The palette's classes in the style sheet: one per named timetable, in the order listed.
constexpr int kColours = 8;

// Maps the done code carried by a redirect to its notice text. An unknown or absent code gives an
// empty string, which render shows as no notice. The table is built once, on first use.
const QHash<QString, QString>& doneTexts()
{
    static const QHash<QString, QString> t{{QStringLiteral("day"), QStringLiteral("日期已设定。")},
                                           {QStringLiteral("cleared"), QStringLiteral("日期设定已清除。")},
                                           {QStringLiteral("period"), QStringLiteral("时段已添加。")},
                                           {QStringLiteral("period-deleted"), QStringLiteral("时段已删除。")},
                                           {QStringLiteral("imported"), QStringLiteral("节假日已导入。")},
                                           {QStringLiteral("makeup"), QStringLiteral("调休设置已保存。")}};
    return t;
}

// For example, March 2026 gives "2026-03". The same text is shown on the page and used in the
// month links and redirects.
QString monthText(const QDate& month)
{
    return month.toString(QStringLiteral("yyyy-MM"));
}

// The first of the month asked for (?month=YYYY-MM), else of this month.
QDate monthAsked(const Ctx& c)
{
    // "-01" is appended so that a "yyyy-MM" value parses as a date. A missing or impossible value
    // such as "2026-13" falls back to the current month, and the day is always forced to the
    // first.
    const QDate asked = QDate::fromString(c.arg(QStringLiteral("month")) + QStringLiteral("-01"),
                                          QStringLiteral("yyyy-MM-dd"));
    const QDate month = asked.isValid() ? asked : QDate::currentDate();
    return QDate(month.year(), month.month(), 1);
}

// The cell of one date: how it rings, in words as the window's grid shows them.
View dayView(const DayPlan& plan, const QDate& date, const QDate& today, const QStringList& names)
{
    // An off day gets "off"; otherwise the timetable's position in names, modulo kColours, picks
    // the colour. The tenth name (index 9) gets t1. A timetable not in names gets no colour class.
    QStringList classes;
    if (plan.off)
        classes << QStringLiteral("off");
    else if (const qsizetype i = names.indexOf(plan.timetable); i >= 0)
        classes << QStringLiteral("t%1").arg(i % kColours);
    if (date == today)
        classes << QStringLiteral("today");
    QString state;
    // Off days read 休息. A workday on Saturday or Sunday reads 补班 with the weekday it rings as. A
    // workday ringing as another weekday reads 按 that weekday. Any other day has no state text.
    if (plan.off)
        state = QStringLiteral("休息");
    else if (plan.mode == DayPlan::Mode::Workday && date.dayOfWeek() >= 6)
        state = QStringLiteral("补班·") + weekdayName(plan.weekday);
    else if (plan.mode == DayPlan::Mode::Workday && plan.weekday != date.dayOfWeek())
        state = QStringLiteral("按") + weekdayName(plan.weekday);
    // The label is the part of the reason after its first ": "; a reason without one gives no
    // label.
    const qsizetype colon = plan.reason.indexOf(QStringLiteral(": "));
    // A period without a label of its own is named by its timetable, shown already.
    QString label = colon >= 0 ? plan.reason.mid(colon + 2) : QString();
    if (label == plan.timetable)
        label.clear();
    View day;
    day.set("inMonth", true);
    day.set("cls", text(classes.join(u' ')));
    day.set("date", text(dateText(date)));
    day.set("number", number(date.day()));
    day.set("today", date == today);
    day.set("timetable", text(plan.timetable));
    // Trimmed, so that an empty state or an empty label leaves no stray space.
    day.set("under", text((state + u' ' + label).trimmed()));
    day.set("why", text(dateText(date) + u' ' + plan.fullReason()));
    return day;
}

View timetableChoices(const QStringList& names, const QString& chosen)
{
    View out = list();
    // The default timetable is always offered first, ahead of the named ones.
    for (const QString& name : QStringList{defaultTimetable()} + names) {
        View one;
        one.set("name", text(name));
        one.set("chosen", name == chosen);
        out.push_back(one);
    }
    return out;
}

// The calendar, the timetable names and the holiday periods are read together under a shared lock;
// the view is built after the lock is released. The notice counts as success only for status 200.
// Unreadable calendar lines are listed, but the page is still drawn from what did read.
void render(Ctx& c, int status, const QString& message)
{
    const QDate month = monthAsked(c);
    const QDate today = QDate::currentDate();
    SchoolCalendar cal;
    QList<CalendarProblem> problems;
    QStringList names;
    NameValueList holidayPeriods;
    {
        std::shared_lock lock(*c.s.data);
        cal = CalendarFile(c.s.folder.calendar()).load(&problems);
        names = Timetables(c.s.folder).names();
        holidayPeriods = Holidays(c.s.folder).readFile();
    }
    View view;
    if (!message.isEmpty())
        view.set("notice", noticeView(message, status == 200));
    QStringList problemLines;
    for (const CalendarProblem& p : problems)
        problemLines << p.message();
    if (!problemLines.isEmpty())
        view.set("problem", text(problemLines.join(u'\n')));
    view.set("month", text(monthText(month)));
    view.set("monthTitle", text(QStringLiteral("%1年%2月").arg(month.year()).arg(month.month())));
    view.set("previous", text(monthText(month.addMonths(-1))));
    view.set("next", text(monthText(month.addMonths(1))));

    const QSet<QString> existing(names.cbegin(), names.cend());
    View weeks = list();
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so the grid starts on the Monday of the week
    // holding the 1st. If the 1st is a Wednesday (3), the grid starts two days earlier. Rows are
    // added until the date passes the month's end, giving four to six weeks.
    QDate date = month.addDays(1 - month.dayOfWeek());
    while (date < month.addMonths(1)) {
        View days = list();
        for (int i = 0; i < 7; ++i, date = date.addDays(1)) {
            // Dates from the neighbouring months fill out the first and last weeks as empty cells.
            if (date.month() != month.month()) {
                View empty;
                empty.set("inMonth", false);
                days.push_back(empty);
                continue;
            }
            // Each date is resolved against the existing timetable names, so periods naming a
            // removed timetable are judged as such.
            days.push_back(dayView(resolve(cal, existing, holidayPeriods, date), date, today, names));
        }
        View week;
        week.set("days", days);
        weeks.push_back(week);
    }
    view.set("weeks", weeks);

    const QString picked = c.arg(QStringLiteral("date"));
    // The picked date is echoed back only when it parses as a date.
    view.set("date", text(parseDate(picked) ? picked : QString()));
    View weekdays = list();
    for (int d = 1; d <= 7; ++d) {
        View w;
        w.set("n", number(d));
        w.set("name", text(weekdayName(d)));
        weekdays.push_back(w);
    }
    view.set("weekdays", weekdays);
    view.set("timetables", timetableChoices(names, QString()));
    View periods = list();
    for (int i = 0; i < cal.periods.size(); ++i) {
        const CalendarPeriod& p = cal.periods.at(i);
        View row;
        row.set("n", number(i + 1));
        row.set("begin", text(p.begin));
        row.set("end", text(p.end));
        row.set("timetable", text(p.timetable));
        row.set("label", text(p.label));
        // Flags a period whose timetable is neither the default nor one that still exists.
        row.set("gone", p.timetable != defaultTimetable() && !existing.contains(p.timetable));
        periods.push_back(row);
    }
    view.set("periods", periods);
    // The checkbox means ignore, so it is ticked when the calendar does not follow make-up days.
    view.set("ignore", !cal.followMakeup);
    c.page(status, QStringLiteral("校历"), QStringLiteral("calendar"), view);
}

// Where a change goes back to: the month it was made from.
QString back(const Ctx& c, const QString& done)
{
    // The month comes from the request, so after a post the page returns to the month it was made
    // from. The done code is later turned into a notice by doneTexts.
    return QStringLiteral("/calendar?month=%1&done=%2").arg(monthText(monthAsked(c)), done);
}

// The calendar as stored, before a change: one with lines that do not read takes none, so that
// nothing is built on what was left out of it. False: the page is answered.
bool readsWhole(Ctx& c)
{
    // The calendar is loaded only to collect its problems, and the result is discarded. Callers
    // hold the data lock for writing, so this check and the write that follows see the same file.
    // A refusal is answered with 409, listing every problem.
    QList<CalendarProblem> problems;
    CalendarFile(c.s.folder.calendar()).load(&problems);
    if (problems.isEmpty())
        return true;
    QStringList lines;
    for (const CalendarProblem& p : problems)
        lines << p.message();
    c.refuse(409, QStringLiteral("校历文件有无法读取的行，请先修正：") + lines.join(QStringLiteral("；")));
    return false;
}

void refuseWrite(Ctx& c, const CalendarFile& file)
{
    // The path is shown with native separators, together with the file's own last error.
    c.refuse(
        503,
        QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(file.path()), file.lastError()));
}

} // namespace

void calendarPage(Ctx& c)
{
    render(c, 200, doneTexts().value(c.arg(QStringLiteral("done"))));
}

void calendarDay(Ctx& c)
{
    // The end date is optional: an empty "to" means the start date alone. Either date failing to
    // parse is refused.
    const std::optional<QDate> first = parseDate(c.arg(QStringLiteral("date")).trimmed());
    const QString toText = c.arg(QStringLiteral("to")).trimmed();
    const std::optional<QDate> last = toText.isEmpty() ? first : parseDate(toText);
    if (!first || !last)
        return render(c, 400, QStringLiteral("日期应为存在的“年-月-日”，例如 2026-10-10。"));
    if (*last < *first)
        return render(c, 400, QStringLiteral("结束日期早于开始日期。"));
    // daysTo counts the gap, so at most 367 dates are set at once. For example, 2026-01-01 to
    // 2027-01-02 is a gap of 366 and is allowed; one day more is refused.
    if (first->daysTo(*last) > 366)
        return render(c, 400, QStringLiteral("一次最多设定一年的日期。"));
    const QString action = c.arg(QStringLiteral("action"));
    // A weekday that is not a number reads as 0, meaning none. A workday needs a weekday from 1 to
    // 7, while a timetable setting accepts 0.
    const int weekday = c.arg(QStringLiteral("weekday")).toInt();
    DaySetting setting;
    setting.label = c.arg(QStringLiteral("label")).trimmed();
    if (weekday < 0 || weekday > 7)
        return render(c, 400, QStringLiteral("星期不正确。"));
    if (action == u"off") {
        setting.kind = DaySetting::Kind::Off;
    } else if (action == u"workday") {
        if (weekday == 0)
            return render(c, 400, QStringLiteral("补班请选择按周几上课。"));
        setting.kind = DaySetting::Kind::Workday;
        setting.weekday = weekday;
    } else if (action == u"timetable") {
        setting.kind = DaySetting::Kind::Timetable;
        setting.weekday = weekday;
        setting.timetable = c.arg(QStringLiteral("timetable"));
    } else if (action != u"clear") {
        return render(c, 400, QStringLiteral("请选择设定。"));
    }
    // The range is a single date, or "first..last" when the two differ. It is used both as the
    // journal's subject and in its text.
    const QString range =
        dateText(*first) + (*last == *first ? QString() : QStringLiteral("..") + dateText(*last));
    std::unique_lock lock(*c.s.data);
    // The timetable is checked under the write lock, so it cannot vanish before the write. The
    // lock is released before render, because render takes a shared lock on the same data.
    if (setting.kind == DaySetting::Kind::Timetable && !Timetables(c.s.folder).exists(setting.timetable))
        return lock.unlock(), render(c, 400, QStringLiteral("没有作息表“%1”。").arg(setting.timetable));
    // readsWhole has already answered the request when it returns false.
    if (!readsWhole(c))
        return;
    CalendarFile file(c.s.folder.calendar());
    if (action == u"clear") {
        if (!file.clearDays(*first, *last))
            return refuseWrite(c, file);
        c.journal(range, QStringLiteral("calendar day clear %1").arg(range));
        return c.redirect(back(c, QStringLiteral("cleared")));
    }
    if (!file.setDays(*first, *last, setting))
        return refuseWrite(c, file);
    c.journal(range, QStringLiteral("calendar day set %1 %2").arg(range, CalendarFile::dayValue(setting)));
    c.redirect(back(c, QStringLiteral("day")));
}

void calendarPeriodAdd(Ctx& c)
{
    QString why;
    // make checks the fields, and why holds its reason when it refuses. The timetable's existence
    // is checked separately, under the lock.
    const std::optional<CalendarPeriod> period = CalendarPeriod::make(
        c.arg(QStringLiteral("begin")).trimmed(), c.arg(QStringLiteral("end")).trimmed(),
        c.arg(QStringLiteral("timetable")), c.arg(QStringLiteral("label")).trimmed(), &why);
    if (!period)
        return render(c, 400, QStringLiteral("无法添加时段：") + why);
    std::unique_lock lock(*c.s.data);
    if (!Timetables(c.s.folder).exists(period->timetable))
        return lock.unlock(), render(c, 400, QStringLiteral("没有作息表“%1”。").arg(period->timetable));
    if (!readsWhole(c))
        return;
    CalendarFile file(c.s.folder.calendar());
    if (!file.addPeriod(*period))
        return refuseWrite(c, file);
    c.journal(QString(), QStringLiteral("calendar period add %1").arg(CalendarFile::periodValue(*period)));
    c.redirect(back(c, QStringLiteral("period")));
}

void calendarPeriodDelete(Ctx& c)
{
    bool ok = false;
    // The number is checked only after the file is read, since the count of periods comes from the
    // file. A missing or non-numeric n fails here too, and the refusal echoes the raw text.
    const int n = c.arg(QStringLiteral("n")).toInt(&ok);
    std::unique_lock lock(*c.s.data);
    if (!readsWhole(c))
        return;
    CalendarFile file(c.s.folder.calendar());
    const QList<CalendarPeriod> periods = file.load().periods;
    if (!ok || n < 1 || n > periods.size())
        return c.refuse(404, QStringLiteral("没有第 %1 个时段。").arg(c.arg(QStringLiteral("n"))));
    // The period is copied before it is removed, so the journal can still describe it.
    const CalendarPeriod gone = periods.at(n - 1);
    if (!file.removePeriod(n))
        return refuseWrite(c, file);
    c.journal(QString(),
              QStringLiteral("calendar period remove %1 %2").arg(n).arg(CalendarFile::periodValue(gone)));
    c.redirect(back(c, QStringLiteral("period-deleted")));
}

void calendarImport(Ctx& c)
{
    // Files arrive only in a multipart upload.
    if (!c.req.is_multipart_form_data())
        return c.refuse(400, QStringLiteral("请用上传表单。"));
    // Every file is read before anything is stored: one broken file stores nothing of any.
    HolidayFilesRead read;
    QStringList sent;
    const auto range = c.req.files.equal_range("file");
    for (auto it = range.first; it != range.second; ++it) {
        const httplib::MultipartFormData& part = it->second;
        // A file input left empty posts a part with no name and no content; such parts are
        // skipped.
        if (part.filename.empty() && part.content.empty())
            continue;
        const QString name = QString::fromStdString(part.filename);
        sent << name;
        addHolidayFile(read, name, QByteArray(part.content.data(), qsizetype(part.content.size())));
    }
    // If no file was sent at all, the import is refused before anything is read or locked.
    if (sent.isEmpty())
        return render(c, 400, QStringLiteral("请选择节假日文件（.json 或 .ics）。"));
    if (!read.problems.isEmpty())
        return render(c, 400,
                      read.problems.join(QStringLiteral("；")) + QStringLiteral("；未导入任何内容。"));
    std::unique_lock lock(*c.s.data);
    if (!readsWhole(c))
        return;
    CalendarFile file(c.s.folder.calendar());
    // The years read and their days are handed to the file as a whole, and only after every file
    // has read.
    if (!file.replaceImported(read.years, read.days))
        return refuseWrite(c, file);
    QStringList years;
    for (int y : read.years)
        years << QString::number(y);
    // The journal line names the files, the count of days and the years, for example "calendar
    // import a.json: 30 days of 2026".
    c.journal(QString(), QStringLiteral("calendar import %1: %2 days of %3")
                             .arg(sent.join(QStringLiteral(", ")))
                             .arg(read.days.size())
                             .arg(years.join(u',')));
    c.redirect(back(c, QStringLiteral("imported")));
}

void calendarMakeup(Ctx& c)
{
    // An unticked checkbox is not posted, so its absence means make-up days are followed.
    const bool ignore = c.has(QStringLiteral("ignore"));
    std::unique_lock lock(*c.s.data);
    if (!readsWhole(c))
        return;
    CalendarFile file(c.s.folder.calendar());
    if (!file.setFollowMakeup(!ignore))
        return refuseWrite(c, file);
    c.journal(
        QString(),
        QStringLiteral("calendar makeup %1").arg(ignore ? QStringLiteral("off") : QStringLiteral("on")));
    c.redirect(back(c, QStringLiteral("makeup")));
}

} // namespace lq::web
