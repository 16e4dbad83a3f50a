#pragma once

#include <QString>
#include <QStringList>

namespace lq {

// Where an entry rings and how loud: the zones it names (none: every zone) and its volume in
// percent of the track's own level. Stored beside the entry's two lines, one line each in two
// sections of their own, only when they differ from the defaults, so a timetable that uses
// neither reads exactly as before.
struct EntryRouting
{
    static constexpr int kFullVolume = 100;

    QStringList zones;
    int volume = kFullVolume;

    bool isDefault() const { return zones.isEmpty() && volume == kFullVolume; }
    bool operator==(const EntryRouting&) const = default;

    // The stored forms: zones joined by ",", the volume as a whole number.
    QString zonesText() const { return zones.join(u','); }
    static QStringList parseZones(const QString& text);
    // A stored volume that is no whole number from 0 to 100 plays at full volume: a line
    // damaged by hand must not silence a bell. `ok` (when given) tells whether it was one.
    static int parseVolume(const QString& text, bool* ok = nullptr);
};

} // namespace lq
