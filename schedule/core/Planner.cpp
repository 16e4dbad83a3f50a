#include "schedule/core/Planner.h"

#include "calendar/core/Holidays.h"
#include "schedule/core/ScheduleEntry.h"
#include "storage/ini/IniStore.h"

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
    QList<PlannedStart> out;
    if (count <= 0)
        return out;
    const NameValueList paramLines = ini::readSectionValues(timeMusicListFile, QStringLiteral("TimeParams"));
    // One pass over the lines instead of a search per entry: large schedules are planned
    // after every start. Walking backwards leaves the first line of a repeated key in place.
    QHash<QString, QString> paramOf;
    paramOf.reserve(paramLines.count());
    for (int i = paramLines.count() - 1; i >= 0; --i)
        paramOf.insert(paramLines.nameAt(i).toLower(), paramLines.valueAt(i));
    const QDateTime fromSecond = from.addMSecs(-from.time().msec());

    // The earliest `count` starts seen so far, the latest on top; a tie goes to the entry
    // earlier in the file. Only these are kept, so the cost stays with the count asked for,
    // not with the number of entries times the count.
    struct Candidate
    {
        qint64 ms; // the moment, as milliseconds since the epoch
        int entry;
        QDate date;
        QTime time;
        bool operator<(const Candidate& o) const { return ms != o.ms ? ms < o.ms : entry < o.entry; }
    };
    std::priority_queue<Candidate> kept;
    auto wouldKeep = [&](const Candidate& c) { return int(kept.size()) < count || c < kept.top(); };

    // Making a local date and time a moment asks the C library each time (which looks at the
    // zone file each time): with tens of thousands of entries that is most of the work. A day
    // whose offset from UTC is the same at both ends has no change of the clocks in it, so its
    // moments follow from its midnight by adding the time of day; other days take the long way.
    const QDate firstDate = fromSecond.date();
    QList<std::optional<qint64>> midnights(horizonDays + 1);
    auto momentOf = [&](int day, const QDate& date, const QTime& time) -> qint64 {
        std::optional<qint64>& midnight = midnights[day];
        if (!midnight) {
            const QDateTime start(date, QTime(0, 0));
            const QDateTime end(date, QTime(23, 59, 59, 999));
            midnight = start.isValid() && end.isValid() && start.offsetFromUtc() == end.offsetFromUtc() &&
                               start.msecsTo(end) == 86399999
                           ? start.toMSecsSinceEpoch()
                           : std::numeric_limits<qint64>::min();
        }
        if (*midnight != std::numeric_limits<qint64>::min())
            return *midnight + time.msecsSinceStartOfDay();
        return QDateTime(date, time).toMSecsSinceEpoch();
    };
    const qint64 fromMs = fromSecond.toMSecsSinceEpoch();

    for (int i = 0; i < timeList.count(); ++i) {
        const QString key = timeList.nameAt(i);
        const TimeValue value{timeList.valueAt(i)};
        const std::optional<QTime> time = parseTimeKey(key);
        if (!time || !value.enabled())
            continue;
        // Names match without regard to letter case, as the store's look-ups do.
        const TimeParams params = TimeParams::parse(paramOf.value(key.toLower()));
        if (!params.isComplete())
            continue;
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
            const Candidate c{momentOf(day, date, *time), i, date, *time};
            if (c.ms < fromMs)
                continue;
            if (!wouldKeep(c))
                break; // every later day of this entry is later still
            if (!value.exemptFromHolidays() && Holidays::contains(holidayPeriods, QDateTime(date, *time)))
                continue;
            if (!isPlayDate(params, date))
                continue;
            kept.push(c);
            if (int(kept.size()) > count)
                kept.pop();
            ++found;
            if (once)
                break;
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
        const TimeValue value{timeList.valueAt(c.entry)};
        PlannedStart start{QDateTime(c.date, c.time), timeList.nameAt(c.entry), value.tracks(), {}};
        for (const QString& n : start.tracks)
            start.paths << musicLib.value(n);
        out << start;
    }
    return out;
}

} // namespace lq
