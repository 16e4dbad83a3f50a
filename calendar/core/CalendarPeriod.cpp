/*
 * Builds a CalendarPeriod from its two text sides and answers whether it covers a date. make first
 * tries both sides as full dates, then both as month-days that exist. It refuses a mixed pair or a
 * bad day, with a reason. covers then uses either the fixed date range or the two month-days
 * placed in the date's year.
 */
#include "calendar/core/CalendarPeriod.h"

#include "calendar/core/CalendarText.h"

namespace lq::calendar {

namespace {

// A month-day that parses but does not exist counts as unread.
std::optional<MonthDay> realMonthDay(const QString& text)
{
    const std::optional<MonthDay> md = MonthDay::parse(text);
    if (!md || !md->exists())
        return std::nullopt;
    return md;
}

} // namespace

std::optional<CalendarPeriod> CalendarPeriod::make(const QString& begin, const QString& end,
                                                   const QString& timetable, const QString& label, QString* why)
{
    auto refuse = [why](const QString& text) -> std::optional<CalendarPeriod> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    CalendarPeriod p;
    p.begin = begin.trimmed();
    p.end = end.trimmed();
    p.timetable = timetable;
    p.label = label;
    if (timetable.isEmpty())
        return refuse(QStringLiteral("the period names no timetable"));
    const std::optional<QDate> firstDate = parseDate(p.begin);
    const std::optional<QDate> lastDate = parseDate(p.end);
    if (firstDate && lastDate) {
        if (*lastDate < *firstDate)
            return refuse(QStringLiteral("the period ends (%1) before it begins (%2)").arg(p.end, p.begin));
        p.m_dated = true;
        p.m_first = *firstDate;
        p.m_last = *lastDate;
        return p;
    }
    const std::optional<MonthDay> from = realMonthDay(p.begin);
    const std::optional<MonthDay> to = realMonthDay(p.end);
    if (from && to) {
        p.m_from = *from;
        p.m_to = *to;
        return p;
    }
    // Reached only when neither pair read, so one side read as some form and the other did not.
    if ((firstDate || lastDate) && (from || to))
        return refuse(QStringLiteral("one side is a date and the other a month-day: %1..%2").arg(p.begin, p.end));
    // The end is blamed if the begin read in either form; otherwise the begin is.
    const QString& bad = (firstDate || from) ? p.end : p.begin;
    return refuse(QStringLiteral("not a day (M-D) or date (YYYY-MM-DD) that exists: %1").arg(bad));
}

bool CalendarPeriod::covers(const QDate& date) const
{
    if (m_dated)
        return date >= m_first && date <= m_last;
    const QDate first = m_from.in(date.year());
    const QDate last = m_to.in(date.year());
    // For a period that wraps over New Year, such as 12-20..1-10, take 2026-01-05: first is
    // 2026-12-20 and last is 2026-01-10. Since first > last, the test is date >= first or date <=
    // last, which is true.
    return first <= last ? (date >= first && date <= last) : (date >= first || date <= last);
}

} // namespace lq::calendar
