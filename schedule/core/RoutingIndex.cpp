/*
 * Builds the per-key routing table from a file's zones and volume lines: keys are lowercased, the
 * first line for a key wins in each section, and a key's zones and volume merge into one
 * EntryRouting.
 */
#include "schedule/core/RoutingIndex.h"

#include <QSet>

namespace lq {

RoutingIndex::RoutingIndex(const NameValueList& zonesLines, const NameValueList& volumeLines)
{
    QSet<QString> seenZones;
    for (int i = 0; i < zonesLines.count(); ++i) {
        const QString key = zonesLines.nameAt(i).toLower();
        if (seenZones.contains(key))
            continue;
        seenZones.insert(key);
        m_byKey[key].zones = EntryRouting::parseZones(zonesLines.valueAt(i));
    }
    // A separate set, so a key with both a zones line and a volume line gets both.
    QSet<QString> seenVolumes;
    for (int i = 0; i < volumeLines.count(); ++i) {
        const QString key = volumeLines.nameAt(i).toLower();
        if (seenVolumes.contains(key))
            continue;
        seenVolumes.insert(key);
        m_byKey[key].volume = EntryRouting::parseVolume(volumeLines.valueAt(i));
    }
    // Lines that hold only the defaults need no entry.
    m_byKey.removeIf([](const auto& it) { return it.value().isDefault(); });
}

} // namespace lq
