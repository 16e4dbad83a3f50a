#pragma once

#include "calendar/core/MonthDay.h"

#include <QDate>
#include <QString>

#include <optional>

namespace lq::calendar {

// BEGIN..END → a timetable. Both sides are month-days (every year; an end before the begin
// runs over New Year) or both are dates (once).
struct CalendarPeriod
{
    QString begin; // as given: "M-D" or "YYYY-MM-DD"
    QString end;
    QString timetable;
    QString label;

    // The period read from its two sides; nullopt with `why` set when they name no period
    // (a day that does not exist, one side a date and the other not, a dated end before its
    // begin).
    static std::optional<CalendarPeriod> make(const QString& begin, const QString& end, const QString& timetable,
                                              const QString& label, QString* why = nullptr);

    bool isDated() const { return m_dated; }
    bool covers(const QDate& date) const;
    // The label, or the timetable's name when there is none.
    QString shownLabel() const { return label.isEmpty() ? timetable : label; }

private:
    bool m_dated = false;
    QDate m_first;
    QDate m_last;
    MonthDay m_from;
    MonthDay m_to;
};

} // namespace lq::calendar
