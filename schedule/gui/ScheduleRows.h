#pragma once

#include "schedule/core/ScheduleEntry.h"
#include "storage/NameValueList.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>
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

// One row of the schedule list. Its background is one colour for the whole row, kept once
// instead of once per column: a start builds tens of thousands of rows, and a stored brush per
// cell was a good part of that time. Read through background() as any item's.
class ScheduleRowItem : public QTreeWidgetItem
{
public:
    static constexpr int RowType = QTreeWidgetItem::UserType + 1;
    // The texts are given at once: the item then sizes its columns once, not once per text.
    explicit ScheduleRowItem(const QStringList& texts = {}) : QTreeWidgetItem(texts, RowType) {}

    QColor rowColour() const { return m_colour; }
    // Every column of the row; the view repaints the row when it changed.
    void setRowColour(const QColor& colour);

    QVariant data(int column, int role) const override;

private:
    QColor m_colour; // invalid: no background of its own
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
