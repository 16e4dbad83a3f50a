/*
 * Parses an entry's stored zone and volume lines, tolerating damaged text instead of refusing it.
 */
#include "schedule/core/EntryRouting.h"

namespace lq {

QStringList EntryRouting::parseZones(const QString& text)
{
    QStringList zones;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && !zones.contains(name))
            zones << name;
    }
    return zones;
}

int EntryRouting::parseVolume(const QString& text, bool* ok)
{
    bool number = false;
    const int volume = text.trimmed().toInt(&number);
    // Empty text counts as valid and means full volume; "150" or "x" sets ok to false and also
    // gives 100.
    const bool good = text.isEmpty() || (number && volume >= 0 && volume <= kFullVolume);
    if (ok)
        *ok = good;
    return good && !text.isEmpty() ? volume : kFullVolume;
}

} // namespace lq
