/*
 * Collects the sound-server sinks that the configured zones play through, then checks them against
 * a sound-state snapshot. zoneSinks walks the zones in order and skips Snapcast outputs. It merges
 * repeats of a sink into one entry that lists every zone naming it. The problems and summary
 * functions look each entry up in the state's sink list and word the missing ones alike through
 * missingText.
 */
#include "health/core/ZoneSinks.h"

#include "playback/core/Zones.h"

#include <algorithm>

namespace lq::health {

QList<ZoneSink> zoneSinks(const QString& configFile)
{
    return zoneSinks(Zones(configFile).list());
}

QList<ZoneSink> zoneSinks(const QList<Zone>& zones)
{
    QList<ZoneSink> sinks;
    for (const Zone& zone : zones) {
        for (const OutputAddress& output : zone.outputs) {
            if (output.isSnapcast())
                continue;
            auto it = std::find_if(sinks.begin(), sinks.end(),
                                   [&](const ZoneSink& s) { return s.sink == output.sink; });
            // The first sight of a sink appends it, so the list keeps first-named order. A later
            // zone joins that sink's zone list only once: zones A and B both on sink x give {x,
            // [A, B]}.
            if (it == sinks.end())
                sinks << ZoneSink{output.sink, {zone.name}};
            else if (!it->zones.contains(zone.name))
                it->zones << zone.name;
        }
    }
    return sinks;
}

namespace {

QString missingText(const ZoneSink& s)
{
    return QStringLiteral("%1 missing (%2)").arg(s.sink, s.zones.join(QStringLiteral(", ")));
}

} // namespace

QStringList zoneSinkProblems(const SoundState& state, const QList<ZoneSink>& sinks)
{
    QStringList problems;
    // With no server there is no sink list to compare against, so no sink is reported missing
    // here.
    if (!state.server)
        return problems;
    for (const ZoneSink& s : sinks) {
        if (!state.sink(s.sink))
            problems << QStringLiteral("zone output ") + missingText(s);
    }
    return problems;
}

QString zoneSinkSummary(const SoundState& state, const QList<ZoneSink>& sinks)
{
    if (!state.server)
        return QStringLiteral("unknown (no sound server)");
    QStringList parts;
    for (const ZoneSink& s : sinks)
        parts << (state.sink(s.sink) ? s.sink + QStringLiteral(" ok") : missingText(s));
    return parts.join(QStringLiteral("; "));
}

} // namespace lq::health
