#pragma once

#include "schedule/core/ScheduleEntry.h"
#include "storage/NameValueList.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace lq {

// Column order of the schedule list view.
enum ScheduleColumn
{
    ColTime = 0,
    ColTracks,
    ColRepeat,
    ColType,
    ColPlayMode,
    ColDayKind,
    ColDayParam,
    ColExempt,
    ScheduleColumnCount
};

// The library map number=path as a hash, so that building thousands of rows does not scan
// the list once per track. Lookup ignores letter case, as the list's own lookup does.
class TrackNames
{
public:
    explicit TrackNames(const NameValueList& musicLib);
    // The path of a library number; empty when the library does not hold it.
    QString path(const QString& number) const;

private:
    QHash<QString, QString> m_paths;
};

// The texts of one row: the time key, then the seven columns built from the stored values.
// Without a parameter line only the time is filled (such an entry never starts, so there is
// nothing truthful to show about it).
QStringList scheduleRowTexts(const QString& key, const TimeValue& value,
                             const std::optional<TimeParams>& params, const TrackNames& names);

} // namespace lq
