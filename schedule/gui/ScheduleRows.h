#pragma once

#include "schedule/core/EntryRouting.h"
#include "schedule/core/RoutingIndex.h"
#include "schedule/core/ScheduleEntry.h"
#include "platform/gui/TextRowItem.h"
#include "storage/ini/NameValueList.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>
#include <memory>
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
    ColZones,
    ColVolume,
    ScheduleColumnCount
};

// The library map number=path for building rows. The map's own look-up index serves: it is
// built once with the map and shared by its copies, so thousands of rows scan nothing.
class TrackNames
{
public:
    explicit TrackNames(NameValueList musicLib) : m_map(std::move(musicLib)) {}
    // The path of a library number; empty when the library does not hold it.
    QString path(const QString& number) const { return m_map.value(number); }

private:
    NameValueList m_map;
};

// What the rows of one load share: the sections as read and the library's names, from which
// each row makes its texts when it is first shown.
struct ScheduleRowSource
{
    NameValueList times;
    NameValueList params;
    TrackNames names;
    RoutingIndex routing;
};

// The tick box's state as it was last stored (or loaded), to tell a change of the tick from
// any other change of the row (texts, colours).
constexpr int kStoredEnabledRole = Qt::UserRole + 1;

// One row of the schedule list. Its background is one colour for the whole row, kept once
// instead of once per column. Read through background() as any item's.
class ScheduleRowItem : public TextRowItem
{
public:
    static constexpr int RowType = QTreeWidgetItem::UserType + 1;
    explicit ScheduleRowItem(QStringList texts = {}) : TextRowItem(std::move(texts), ScheduleColumnCount, RowType) {}
    // The row of line `line` of the source's times, its time `key`; its other texts are made
    // when first needed.
    ScheduleRowItem(std::shared_ptr<const ScheduleRowSource> source, int line, QString key);

    QColor rowColour() const { return m_colour; }
    // Every column of the row; the view repaints the row when it changed.
    void setRowColour(const QColor& colour);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

protected:
    QStringList makeTexts() const override;

private:
    std::shared_ptr<const ScheduleRowSource> m_source;
    int m_line = -1;
    QString m_key; // the time, readable without making the other texts
    QColor m_colour; // invalid: no background of its own
    bool m_storedEnabled = false; // kStoredEnabledRole of the time column
};

// The texts of one row: the time key, then the columns built from the stored values, the zones
// and volume last (every zone shows as "全部", as the companion and the web console show it).
// Without a parameter line only the time is filled (such an entry never starts, so there is
// nothing truthful to show about it).
QStringList scheduleRowTexts(const QString& key, const TimeValue& value,
                             const std::optional<TimeParams>& params, const TrackNames& names,
                             const EntryRouting& routing);

} // namespace lq
