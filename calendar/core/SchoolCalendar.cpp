/*
 * Lists where a timetable is named. Each period with that timetable appears as "begin..end", in
 * list order. Then each date set to Kind::Timetable with it appears, in date order.
 */
#include "calendar/core/SchoolCalendar.h"

#include "calendar/core/CalendarText.h"

namespace lq::calendar {

QStringList SchoolCalendar::usesOf(const QString& timetable) const
{
    QStringList uses;
    for (const CalendarPeriod& p : periods)
        if (p.timetable == timetable)
            uses << p.begin + QStringLiteral("..") + p.end;
    for (auto it = days.cbegin(); it != days.cend(); ++it)
        if (it->kind == DaySetting::Kind::Timetable && it->timetable == timetable)
            uses << dateText(it.key());
    return uses;
}

} // namespace lq::calendar
