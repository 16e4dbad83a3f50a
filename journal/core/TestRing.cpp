#include "journal/core/TestRing.h"

#include "schedule/core/ScheduleEntry.h"
#include "storage/ini/IniStore.h"

namespace lq::journal {

std::optional<DueEntry> storedEntry(const ProgramFolder& folder, const QString& key)
{
    const QString file = folder.timeMusicList();
    const QString value = ini::readString(file, QStringLiteral("Time"), key, QString());
    const QString paramsLine = ini::readString(file, QStringLiteral("TimeParams"), key, QString());
    const TimeParams params = TimeParams::parse(paramsLine);
    if (value.isEmpty() || paramsLine.isEmpty() || !params.isComplete())
        return std::nullopt;
    DueEntry entry;
    entry.key = key;
    entry.tracks = TimeValue{value}.tracks();
    entry.repeatCount = params.repeatCount().value_or(0);
    entry.musicType = params.type().value_or(1);
    entry.playMode = params.playMode().value_or(1);
    // A test ring never removes a temporary entry: it is played as a daily one.
    entry.dayKind = 0;
    return entry;
}

} // namespace lq::journal
