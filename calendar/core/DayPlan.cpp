/*
 * Decides how a date rings. resolve starts from the period plan: dated periods, then month-day
 * periods, then the default. A day setting, or an imported day that applies, overrides mode,
 * timetable and weekday. A named timetable that does not exist is swapped for the default and kept
 * in `missing`. Only a Usual day is checked against the holiday periods, and that check marks it
 * off.
 */
#include "calendar/core/DayPlan.h"

#include "calendar/core/CalendarText.h"
#include "calendar/core/Holidays.h"
#include "calendar/core/MonthDay.h"

#include <QDateTime>

namespace lq::calendar {

QString DayPlan::fullReason() const
{
    if (missing.isEmpty())
        return reason;
    return QStringLiteral("%1 (no timetable %2: %3 rings)").arg(reason, missing, timetable);
}

namespace {

// Steps 3 to 5: the timetable of the periods or the default.
DayPlan periodPlan(const SchoolCalendar& calendar, const QDate& date)
{
    DayPlan plan;
    // Dated periods get the first pass. Within each pass the scan runs from the last listed, so
    // the latest listed covering period wins.
    for (int pass = 0; pass < 2; ++pass) {
        const bool dated = pass == 0;
        for (qsizetype i = calendar.periods.size() - 1; i >= 0; --i) {
            const CalendarPeriod& p = calendar.periods.at(i);
            if (p.isDated() == dated && p.covers(date)) {
                plan.timetable = p.timetable;
                plan.reason = QStringLiteral("period: ") + p.shownLabel();
                return plan;
            }
        }
    }
    plan.timetable = defaultTimetable();
    plan.reason = QStringLiteral("default");
    return plan;
}

QString holidayPeriodAt(const NameValueList& periods, const QDate& date)
{
    const QDateTime noon(date, QTime(12, 0), Qt::UTC);
    // Each holiday line is tested on its own, so a match names the range of that line.
    for (int i = 0; i < periods.count(); ++i) {
        NameValueList one;
        one.append(periods.lineAt(i));
        if (Holidays::contains(one, noon)) {
            const auto b = MonthDay::parse(periods.nameAt(i));
            const auto e = MonthDay::parse(periods.valueAt(i));
            return b->text() + QStringLiteral("..") + e->text();
        }
    }
    return {};
}

} // namespace

DayPlan resolve(const SchoolCalendar& calendar, const QSet<QString>& timetables,
                const NameValueList& holidayPeriods, const QDate& date)
{
    DayPlan plan = periodPlan(calendar, date);
    plan.weekday = date.dayOfWeek();

    const auto day = calendar.days.constFind(date);
    const auto imported = calendar.imported.constFind(date);
    if (day != calendar.days.cend()) {
        const DaySetting& s = *day;
        plan.reason = QStringLiteral("day: ") + (s.label.isEmpty() ? dateText(date) : s.label);
        if (s.kind == DaySetting::Kind::Off) {
            plan.mode = DayPlan::Mode::Off;
        } else {
            plan.mode = DayPlan::Mode::Workday;
            if (s.kind == DaySetting::Kind::Timetable)
                plan.timetable = s.timetable;
            if (s.weekday >= 1 && s.weekday <= 7)
                plan.weekday = s.weekday;
        }
    } else if (imported != calendar.imported.cend() && (imported->off || calendar.followMakeup)) {
        plan.reason = QStringLiteral("imported: ") + imported->name;
        if (imported->off) {
            plan.mode = DayPlan::Mode::Off;
        } else {
            plan.mode = DayPlan::Mode::Workday;
            if (imported->weekday >= 1 && imported->weekday <= 7)
                plan.weekday = imported->weekday;
        }
    }

    // The default is never checked against `timetables`. A day set to timetable "X" that does not
    // exist gets missing "X" and rings the default.
    if (!plan.isDefault() && !timetables.contains(plan.timetable)) {
        plan.missing = plan.timetable;
        plan.timetable = defaultTimetable();
    }
    plan.off = plan.mode == DayPlan::Mode::Off;
    // Workday and Off days skip this check, so no holiday period silences a working day.
    if (plan.mode == DayPlan::Mode::Usual) {
        const QString holiday = holidayPeriodAt(holidayPeriods, date);
        if (!holiday.isEmpty()) {
            plan.off = true;
            plan.reason = QStringLiteral("holiday: ") + holiday;
        }
    }
    return plan;
}

} // namespace lq::calendar
