/*
 * Reads the calendar file and every timetable of the program folder into one SchoolYear, and
 * resolves a date's plan by passing the calendar, the timetable names and the holiday periods to
 * calendar::resolve().
 */
#include "schedule/core/SchoolYear.h"

#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"

namespace lq {

QSet<QString> SchoolYear::names() const
{
    QSet<QString> out;
    for (const TimetableLines& t : named)
        out.insert(t.name);
    return out;
}

// The name set is rebuilt on each call.
calendar::DayPlan SchoolYear::plan(const NameValueList& holidayPeriods, const QDate& date) const
{
    return calendar::resolve(calendar, names(), holidayPeriods, date);
}

SchoolYear SchoolYear::load(const ProgramFolder& folder, QList<calendar::CalendarProblem>* problems)
{
    SchoolYear year;
    // Calendar lines that do not read are listed in `problems` when it is given.
    year.calendar = calendar::CalendarFile(folder.calendar()).load(problems);
    const Timetables timetables(folder);
    for (const QString& name : timetables.names()) {
        const ScheduleFile file(timetables.pathOf(name));
        year.named.append({name, file.path(), file.entries(), file.params(), file.routing()});
    }
    return year;
}

} // namespace lq
