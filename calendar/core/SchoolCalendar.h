#pragma once

#include "calendar/core/CalendarPeriod.h"
#include "calendar/core/DaySetting.h"
#include "calendar/core/ImportedDay.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <QMap>

namespace lq::calendar {

// The calendar as stored: periods in the order listed, one setting per date, the imported
// days, and whether imported make-up days are kept ("不执行调休" switches them off).
struct SchoolCalendar
{
    QList<CalendarPeriod> periods;
    QMap<QDate, DaySetting> days;
    QMap<QDate, ImportedDay> imported;
    bool followMakeup = true;

    bool isEmpty() const { return periods.isEmpty() && days.isEmpty() && imported.isEmpty(); }
    // The dates and periods that name `timetable`, as text ("2026-05-08", "10-1..4-30").
    QStringList usesOf(const QString& timetable) const;
};

} // namespace lq::calendar
