#pragma once

#include "storage/ini/NameValueList.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace lq {

class Holidays;

// A start the due check would make.
struct PlannedStart
{
    QDateTime at;
    QString key;
    QStringList tracks; // library numbers as stored
    QStringList paths;  // their paths in the library map (empty text for a missing number)
};

// The next `count` starts at or after `from`, in time order, as the due check would make them
// with the schedule as it is now: enabled flags, play-day rules, holiday periods and the
// exemption flag, "TimeParams" lines from `timeMusicListFile`. A temporary entry starts once.
// Looks ahead at most `horizonDays` days.
QList<PlannedStart> nextStarts(const NameValueList& timeList, const QString& timeMusicListFile,
                               const Holidays& holidays, const NameValueList& musicLib, const QDateTime& from,
                               int count, int horizonDays = 400);
// The same with the holiday periods as a list: needs no Holidays object, so it can run on
// another thread from copies.
QList<PlannedStart> nextStarts(const NameValueList& timeList, const QString& timeMusicListFile,
                               const NameValueList& holidayPeriods, const NameValueList& musicLib,
                               const QDateTime& from, int count, int horizonDays = 400);

} // namespace lq
