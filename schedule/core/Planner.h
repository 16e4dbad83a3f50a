#pragma once

#include "storage/ini/NameValueList.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace lq {

class Holidays;
struct SchoolYear;

// A start the due check would make.
struct PlannedStart
{
    QDateTime at;
    QString key;
    QStringList tracks; // library numbers as stored
    QStringList paths;  // their paths in the library map (empty text for a missing number)
    QString timetable;  // the timetable it rings from (calendar::defaultTimetable() for the default)
};

// The next `count` starts at or after `from`, in time order, as the due check would make them
// with the schedule as it is now: enabled flags, play-day rules, holiday periods and the
// exemption flag, the parameter lines stored in `timeMusicListFile`. A temporary entry starts once.
// Looks ahead at most `horizonDays` days.
QList<PlannedStart> nextStarts(const NameValueList& timeList, const QString& timeMusicListFile,
                               const Holidays& holidays, const NameValueList& musicLib, const QDateTime& from,
                               int count, int horizonDays = 400);
// The same with the holiday periods as a list: needs no Holidays object, so it can run on
// another thread from copies.
QList<PlannedStart> nextStarts(const NameValueList& timeList, const QString& timeMusicListFile,
                               const NameValueList& holidayPeriods, const NameValueList& musicLib,
                               const QDateTime& from, int count, int horizonDays = 400);
// The same with the calendar and the named timetables: each date rings the timetable
// calendar::resolve() gives it, as the due check does.
QList<PlannedStart> nextStarts(const NameValueList& timeList, const QString& timeMusicListFile,
                               const NameValueList& holidayPeriods, const SchoolYear& year,
                               const NameValueList& musicLib, const QDateTime& from, int count,
                               int horizonDays = 400);

} // namespace lq
