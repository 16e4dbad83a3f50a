#include "schedule/core/Planner.h"

#include "calendar/core/Holidays.h"
#include "schedule/core/ScheduleEntry.h"
#include "storage/IniStore.h"

#include <QHash>

#include <algorithm>

namespace lq {

QList<PlannedStart> nextStarts(const NameValueList& timeList, const QString& timeMusicListFile,
                               const Holidays& holidays, const NameValueList& musicLib, const QDateTime& from,
                               int count, int horizonDays)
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

        // Each entry contributes at most `count` starts, the earliest ones.
        int found = 0;
        for (int day = 0; day <= horizonDays && found < count; ++day) {
            const QDate date = fromSecond.date().addDays(day);
            const QDateTime at(date, *time);
            if (at < fromSecond)
                continue;
            if (!value.exemptFromHolidays() && holidays.contains(at))
                continue;
            if (!isPlayDate(params, date))
                continue;
            PlannedStart start{at, key, value.tracks(), {}};
            for (const QString& n : start.tracks)
                start.paths << musicLib.value(n);
            out << start;
            ++found;
            if (once)
                break;
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const PlannedStart& a, const PlannedStart& b) { return a.at < b.at; });
    if (out.size() > count)
        out.resize(count);
    return out;
}

} // namespace lq
