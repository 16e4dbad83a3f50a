#pragma once

#include "calendar/core/CalendarText.h"
#include "calendar/core/SchoolCalendar.h"
#include "storage/ini/NameValueList.h"

#include <QDate>
#include <QSet>
#include <QString>

namespace lq::calendar {

// How a date rings: which timetable, its weekly entries read as which weekday, and why.
struct DayPlan
{
    enum class Mode
    {
        Usual,   // a period or the default decides: the due rule as always, holiday periods too
        Off,     // a day set or imported as off: only entries exempt from holidays ring
        Workday  // a day set or imported as a working day: weekly entries as `weekday`, and
                 // no holiday period of Config.ini silences it
    };
    QString timetable; // calendar::defaultTimetable() for the default
    int weekday = 0;   // 1 … 7: the weekday its weekly entries follow
    Mode mode = Mode::Usual;
    bool off = false;  // off by a day or an import, or inside a holiday period when Usual
    QString reason;    // "day: 运动会", "imported: 春节", "period: 冬季作息", "holiday: 10-1..10-7", "default"
    QString missing;   // a timetable named for the date that does not exist; the default rings

    bool isDefault() const { return timetable == defaultTimetable(); }
    // The reason with the missing timetable, when one is: for status and the journal.
    QString fullReason() const;
};

// Which timetable `date` rings and how; the first step that speaks decides:
//   1. the day setting of the date; 2. the imported day (an imported make-up day only while
//   make-up days are followed); 3. the dated periods covering it (the one listed last);
//   4. the month-day periods covering it (the one listed last); 5. the default timetable.
// `timetables` are the named timetables that exist; a name not among them rings the default.
// `holidayPeriods` (Config.ini "Holiday") only mark a Usual day off for display.
DayPlan resolve(const SchoolCalendar& calendar, const QSet<QString>& timetables,
                const NameValueList& holidayPeriods, const QDate& date);

} // namespace lq::calendar
