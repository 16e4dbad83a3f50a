#pragma once

#include "schedule/core/EntryRouting.h"
#include "storage/ini/NameValueList.h"

#include <QHash>
#include <QString>

namespace lq {

// The zones and volumes of a timetable's entries as read from its file, looked up by time key
// (without regard to case, the first line of a key counting, as the file's own look-up does).
// Held beside the entries so a bell's second reads no file for where it rings.
class RoutingIndex
{
public:
    RoutingIndex() = default;
    RoutingIndex(const NameValueList& zonesLines, const NameValueList& volumeLines);

    // The defaults for a key with no line.
    EntryRouting at(const QString& key) const { return m_byKey.value(key.toLower()); }
    void remove(const QString& key) { m_byKey.remove(key.toLower()); }
    bool operator==(const RoutingIndex&) const = default;

private:
    QHash<QString, EntryRouting> m_byKey;
};

} // namespace lq
