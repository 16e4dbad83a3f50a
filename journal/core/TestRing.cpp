#include "journal/core/TestRing.h"

#include "schedule/core/DueRule.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"

namespace lq::journal {

std::optional<DueEntry> storedEntry(const ProgramFolder& folder, const QString& key, const QString& timetable)
{
    const Timetables timetables(folder);
    if (!timetable.isEmpty() && !timetables.exists(timetable))
        return std::nullopt;
    const ScheduleFile file(timetables.pathOf(timetable));
    const std::optional<ScheduleFile::Stored> stored = file.entryAt(key);
    if (!stored)
        return std::nullopt;
    const TimeParams params = TimeParams::parse(stored->params);
    if (!params.isComplete())
        return std::nullopt;
    DueEntry entry = dueEntry(key, TimeValue{stored->value}, params);
    // A test ring never removes a temporary entry: it is played as a daily one.
    entry.dayKind = int(DayKind::Daily);
    // Heard where and as loud as the bell itself.
    const EntryRouting routing = file.routingAt(key);
    entry.zones = routing.zones;
    entry.volume = routing.volume;
    return entry;
}

} // namespace lq::journal
