#pragma once

#include <QString>

namespace lq::calendar {

// What the user set for one date.
struct DaySetting
{
    enum class Kind
    {
        Off,       // 休息
        Workday,   // 补班: the timetable of the date, its weekly entries as `weekday`
        Timetable  // `timetable`, its weekly entries as `weekday` (0: the real weekday)
    };
    Kind kind = Kind::Off;
    int weekday = 0;
    QString timetable;
    QString label;

    friend bool operator==(const DaySetting&, const DaySetting&) = default;
};

} // namespace lq::calendar
