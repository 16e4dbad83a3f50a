#include "schedule/gui/ScheduleRows.h"

#include "library/core/Library.h"
#include "playback/core/Zones.h"

#include <QBrush>

namespace lq {

void ScheduleRowItem::setRowColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    rowChanged();
}

ScheduleRowItem::ScheduleRowItem(std::shared_ptr<const ScheduleRowSource> source, int line, QString key)
    : TextRowItem(ScheduleColumnCount, RowType), m_source(std::move(source)), m_line(line), m_key(std::move(key))
{
}

QStringList ScheduleRowItem::makeTexts() const
{
    if (!m_source)
        return {};
    const TimeValue value{m_source->times.valueAt(m_line)};
    std::optional<TimeParams> params;
    // The first parameter line of the time, as the due check reads it.
    const int paramsLine = m_source->params.indexOfName(m_key);
    if (paramsLine >= 0) {
        const QString line = m_source->params.valueAt(paramsLine);
        if (!line.isEmpty())
            params = TimeParams::parse(line);
    }
    return scheduleRowTexts(m_key, value, params, m_source->names, m_source->routing.at(m_key));
}

QVariant ScheduleRowItem::data(int column, int role) const
{
    // The time is asked for every row (selection, the playing row's colour); the other texts
    // only of the rows shown.
    if (column == ColTime && (role == Qt::DisplayRole || role == Qt::EditRole) && m_source && !textsMade())
        return m_key;
    if (role == Qt::BackgroundRole && m_colour.isValid() && column >= 0 && column < ScheduleColumnCount)
        return QBrush(m_colour);
    if (role == kStoredEnabledRole && column == ColTime)
        return m_storedEnabled;
    return TextRowItem::data(column, role);
}

void ScheduleRowItem::setData(int column, int role, const QVariant& value)
{
    // Kept here, not in the item's role lists: one more list per row of a long schedule.
    if (role == kStoredEnabledRole && column == ColTime)
        m_storedEnabled = value.toBool();
    else
        TextRowItem::setData(column, role, value);
}

QStringList scheduleRowTexts(const QString& key, const TimeValue& value,
                             const std::optional<TimeParams>& params, const TrackNames& names,
                             const EntryRouting& routing)
{
    QStringList texts(ScheduleColumnCount);
    texts[ColTime] = key;
    if (!params)
        return texts;

    const QStringList tracks = value.tracks();
    // A type that is not a number shows its tracks as files.
    const int type = params->type().value_or(1);
    QString trackText;
    if (type == 1 && tracks.size() == 1) {
        // The usual entry: one file, without building a list to join.
        trackText = fileNameOf(names.path(tracks.first()));
    } else if (type == 1) {
        QStringList fileNames;
        fileNames.reserve(tracks.size());
        for (const QString& number : tracks)
            fileNames << fileNameOf(names.path(number));
        trackText = fileNames.join(u',');
    } else if (!tracks.isEmpty()) {
        // A folder entry shows the folder's own name, not its path.
        trackText = folderNameOf(names.path(tracks.first()));
    }
    texts[ColTracks] = trackText;
    texts[ColRepeat] = params->repeatText();
    texts[ColType] = display::musicTypeName(params->type().value_or(-1));
    texts[ColPlayMode] = display::playModeName(params->playMode().value_or(-1));
    const int kind = params->dayKind().value_or(-1);
    texts[ColDayKind] = display::playDateName(kind);
    texts[ColDayParam] = display::playDateText(kind, params->dayParam());
    texts[ColExempt] = display::yesNoName(value.exemptFlag());
    texts[ColZones] = routing.zones.isEmpty() ? Zones::allZones() : routing.zonesText();
    texts[ColVolume] = QString::number(routing.volume);
    return texts;
}

} // namespace lq
