#pragma once

#include "calendar/core/DayPlan.h"
#include "playback/core/Player.h"
#include "schedule/core/ScheduleEntry.h"
#include "storage/ini/NameValueList.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <optional>

namespace lq {

// The one rule of when an entry rings. The due check, the planner behind `next` and the status
// panel, the journal's reasons for a silent second and the test ring all ask it, so what is
// planned, what rings and what is journaled cannot drift apart. Nothing here reads a file or a
// clock.

enum class DueVerdict
{
    Due,
    Disabled,      // its enabled flag is off
    Holiday,       // inside a holiday period and not exempt
    NoParameters,  // no parameter line, or one the due check cannot use
    NotItsWeekday, // a weekly entry on a day that is not ticked
    NotItsDay      // the monthly or fixed-date rule does not hold
};

// Whether the entry stored as `value` with parameter line `params` falls due on `date` at the
// occurrence of its time of day (see occurrence()): the play-day rule and the holiday periods
// are those of the due second's own date, which differs from today's when a second just
// before midnight is served after it.
DueVerdict dueVerdict(const TimeValue& value, const TimeParams& params, const NameValueList& holidayPeriods,
                      const QDate& date);
DueVerdict dueVerdict(const TimeValue& value, const QString& paramsLine, const NameValueList& holidayPeriods,
                      const QDate& date);

// The same on a date the calendar speaks for (`plan`, calendar::resolve()): an off day rings only
// the entries exempt from holidays, by their own rules; a working day set or imported rings its
// weekly entries as the plan's weekday, and no holiday period of Config.ini silences it. A
// Usual plan is the rule above.
DueVerdict dueVerdict(const TimeValue& value, const TimeParams& params, const NameValueList& holidayPeriods,
                      const QDate& date, const calendar::DayPlan& plan);

// The journal's word for a verdict other than Due: "disabled", "holiday", "no parameters",
// "week" or "day rule".
QString silenceReason(DueVerdict verdict);

// The moment a time of day has on a date, as the clock shows it: nothing on the day the clock
// skips that time (it never shows it, so nothing at that time rings that day), the first of
// the two on the day the clock passes it twice (an entry rings once).
std::optional<QDateTime> occurrence(const QDate& date, const QTime& time);
// Whether the whole second `moment` is the occurrence of its own time of day on its own date
// (false for the second pass of an hour the clock goes through twice).
bool isOccurrence(const QDateTime& moment);

// The entry as the player takes it, from its stored value and parameter line.
DueEntry dueEntry(const QString& key, const TimeValue& value, const TimeParams& params);

} // namespace lq
