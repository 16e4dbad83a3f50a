#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace lq::calendar {

// The words the calendar is written in, by the companion, the windows and the file alike.

// The default timetable's name: the entries of TimeMusicList.ini.
QString defaultTimetable();

// "YYYY-MM-DD" naming a date that exists (2027-02-29 does not); nullopt otherwise.
std::optional<QDate> parseDate(const QString& text);
QString dateText(const QDate& date);

// A weekday as 1 (Monday) … 7, from "1".."7", "mon".."sun" (any case) or "周一".."周日"
// ("周天" too); nullopt otherwise.
std::optional<int> parseWeekday(const QString& text);
// "周一" … "周日".
QString weekdayName(int weekday);

// A free text (a label, a timetable's name) inside a comma-separated stored value: "%" and ","
// are written as %25 and %2C, so a label may hold commas.
QString escapeField(const QString& text);
QString unescapeField(const QString& text);

} // namespace lq::calendar
