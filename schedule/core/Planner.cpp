#include "schedule/core/Planner.h"

#include "calendar/core/Holidays.h"
#include "schedule/core/DueRule.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/SchoolYear.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <optional>
#include <queue>

namespace lq {

QList<PlannedStart> nextStarts(const NameValueList& timeList, const QString& timeMusicListFile,
                               const Holidays& holidays, const NameValueList& musicLib, const QDateTime& from,
                               int count, int horizonDays)
{
    return nextStarts(timeList, timeMusicListFile, holidays.list(), musicLib, from, count, horizonDays);
}

QList<PlannedStart> nextStarts(const NameValueList& timeList, const QString& timeMusicListFile,
                               const NameValueList& holidayPeriods, const NameValueList& musicLib,
                               const QDateTime& from, int count, int horizonDays)
{
    return nextStarts(timeList, timeMusicListFile, holidayPeriods, SchoolYear(), musicLib, from, count,
                      horizonDays);
}

QList<PlannedStart> nextStarts(const NameValueList& timeList, const QString& timeMusicListFile,
                               const NameValueList& holidayPeriods, const SchoolYear& year,
                               const NameValueList& musicLib, const QDateTime& from, int count, int horizonDays)
{
    QList<PlannedStart> out;
    if (count <= 0)
        return out;
    struct Table
    {
        QString name;
        const NameValueList* entries;
        QHash<QString, QString> paramOf;
    };
    QList<Table> tables;
    auto addTable = [&tables](const QString& name, const NameValueList& entries, const NameValueList& paramLines) {
        // One pass over the lines instead of a search per entry: large schedules are planned
        // after every start. Walking backwards leaves the first line of a repeated key in place.
        Table t{name, &entries, {}};
        t.paramOf.reserve(paramLines.count());
        for (int i = paramLines.count() - 1; i >= 0; --i)
            t.paramOf.insert(paramLines.nameAt(i).toLower(), paramLines.valueAt(i));
        tables.append(std::move(t));
    };
    addTable(calendar::defaultTimetable(), timeList, ScheduleFile(timeMusicListFile).params());
    for (const TimetableLines& named : year.named)
        addTable(named.name, named.entries, named.params);
    const QDateTime fromSecond = from.addMSecs(-from.time().msec());
    // Each date's plan once: with no calendar, every date rings the default as it always has.
    const QDate firstDate = fromSecond.date();
    QList<calendar::DayPlan> plans;
    // The table each date rings, as its place in `tables`: walking an entry over the horizon
    // compares numbers, not names.
    QList<int> tableOfDay;
    if (!year.isEmpty()) {
        const QSet<QString> names = year.names();
        plans.reserve(horizonDays + 1);
        tableOfDay.reserve(horizonDays + 1);
        for (int day = 0; day <= horizonDays; ++day) {
            plans.append(calendar::resolve(year.calendar, names, holidayPeriods, firstDate.addDays(day)));
            int index = 0;
            for (int t = 1; t < tables.size() && index == 0; ++t)
                if (tables.at(t).name == plans.last().timetable)
                    index = t;
            tableOfDay.append(index);
        }
    }

    // The earliest `count` starts seen so far, the latest on top; a tie goes to the entry
    // earlier in the file. Only these are kept, so the cost stays with the count asked for,
    // not with the number of entries times the count.
    struct Candidate
    {
        qint64 ms; // the moment, as milliseconds since the epoch
        int table;
        int entry;
        bool operator<(const Candidate& o) const
        {
            return ms != o.ms ? ms < o.ms : table != o.table ? table < o.table : entry < o.entry;
        }
    };
    std::priority_queue<Candidate> kept;
    auto wouldKeep = [&](const Candidate& c) { return int(kept.size()) < count || c < kept.top(); };

    // Making a local date and time a moment asks the C library each time (which looks at the
    // zone file each time): with tens of thousands of entries that is most of the work. A day
    // whose offset from UTC is the same at both ends has no change of the clocks in it, so its
    // moments follow from its midnight by adding the time of day. On a day the clocks change,
    // a time is planned as it rings (DueRule's occurrence): a time the clock skips not at all,
    // one it passes twice at its first pass.
    QList<std::optional<qint64>> midnights(horizonDays + 1);
    constexpr qint64 kNoMoment = std::numeric_limits<qint64>::min();
    auto momentOf = [&](int day, const QDate& date, const QTime& time) -> qint64 {
        std::optional<qint64>& midnight = midnights[day];
        if (!midnight) {
            const QDateTime start(date, QTime(0, 0));
            const QDateTime end(date, QTime(23, 59, 59, 999));
            midnight = start.isValid() && end.isValid() && start.offsetFromUtc() == end.offsetFromUtc() &&
                               start.msecsTo(end) == 86399999
                           ? start.toMSecsSinceEpoch()
                           : kNoMoment;
        }
        if (*midnight != kNoMoment)
            return *midnight + time.msecsSinceStartOfDay();
        const std::optional<QDateTime> at = occurrence(date, time);
        return at ? at->toMSecsSinceEpoch() : kNoMoment;
    };
    const qint64 fromMs = fromSecond.toMSecsSinceEpoch();

    for (int t = 0; t < tables.size(); ++t) {
        const Table& table = tables.at(t);
        const NameValueList& entries = *table.entries;
        for (int i = 0; i < entries.count(); ++i) {
            const QString key = entries.nameAt(i);
            const TimeValue value{entries.valueAt(i)};
            const std::optional<QTime> time = parseTimeKey(key);
            if (!time || !value.enabled())
                continue;
            // Names match without regard to letter case, as the store's look-ups do.
            const TimeParams params = TimeParams::parse(table.paramOf.value(key.toLower()));
            if (!params.isComplete())
                continue; // never due, whatever the date
            const bool once = params.dayKind() == int(DayKind::Once);

            int firstDay = 0;
            int lastDay = horizonDays;
            if (params.dayKind() == int(DayKind::FixedDate)) {
                // One date only: no need to walk the horizon to find it.
                const QDate fixed = QDate::fromString(params.dayParam(), QStringLiteral("yyyy-MM-dd"));
                if (!fixed.isValid())
                    continue;
                firstDay = lastDay = int(firstDate.daysTo(fixed));
                if (firstDay < 0 || firstDay > horizonDays)
                    continue;
            }
            // Each entry contributes at most `count` starts, the earliest ones.
            int found = 0;
            for (int day = firstDay; day <= lastDay && found < count; ++day) {
                const QDate date = firstDate.addDays(day);
                const bool usual = plans.isEmpty();
                if (usual ? t != 0 : tableOfDay.at(day) != t)
                    continue; // the date rings another timetable
                const Candidate c{momentOf(day, date, *time), t, i};
                if (c.ms == kNoMoment || c.ms < fromMs)
                    continue;
                if (!wouldKeep(c))
                    break; // every later day of this entry is later still
                const DueVerdict verdict = usual ? dueVerdict(value, params, holidayPeriods, date)
                                                 : dueVerdict(value, params, holidayPeriods, date, plans.at(day));
                if (verdict != DueVerdict::Due)
                    continue;
                kept.push(c);
                if (int(kept.size()) > count)
                    kept.pop();
                ++found;
                if (once)
                    break;
            }
        }
    }
    QList<Candidate> chosen;
    chosen.reserve(qsizetype(kept.size()));
    while (!kept.empty()) {
        chosen.append(kept.top());
        kept.pop();
    }
    std::reverse(chosen.begin(), chosen.end());
    out.reserve(chosen.size());
    for (const Candidate& c : chosen) {
        const NameValueList& entries = *tables.at(c.table).entries;
        const TimeValue value{entries.valueAt(c.entry)};
        // The instant itself: on a day the clock passes a time twice, the date and time alone
        // would name either pass.
        PlannedStart start{QDateTime::fromMSecsSinceEpoch(c.ms), entries.nameAt(c.entry), value.tracks(), {},
                           tables.at(c.table).name};
        for (const QString& n : start.tracks)
            start.paths << musicLib.value(n);
        out << start;
    }
    return out;
}

} // namespace lq
