#pragma once

#include "calendar/core/CalendarFile.h"
#include "calendar/core/DayPlan.h"
#include "calendar/core/SchoolCalendar.h"
#include "schedule/core/RoutingIndex.h"
#include "storage/files/ProgramFolder.h"
#include "storage/ini/NameValueList.h"

#include <QList>
#include <QSet>

namespace lq {

// A named timetable's two sections as read.
struct TimetableLines
{
    QString name;
    QString path;
    NameValueList entries;
    NameValueList params;
    RoutingIndex routing;
};

// What decides, beyond TimeMusicList.ini, which entries ring on a date: the calendar and the
// named timetables. Empty for a data folder with neither, which then rings as it always has.
struct SchoolYear
{
    calendar::SchoolCalendar calendar;
    QList<TimetableLines> named;

    bool isEmpty() const { return calendar.isEmpty() && named.isEmpty(); }
    QSet<QString> names() const;
    calendar::DayPlan plan(const NameValueList& holidayPeriods, const QDate& date) const;

    // The calendar file and every timetable of the folder; calendar lines that do not read are
    // left out and listed in `problems`.
    static SchoolYear load(const ProgramFolder& folder, QList<calendar::CalendarProblem>* problems = nullptr);
};

} // namespace lq
