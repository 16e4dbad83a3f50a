#pragma once

#include "health/core/SoundHealth.h"
#include "playback/core/Zones.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lq::health {

// A sink of the sound server that zones ring in, with the zones that name it.
struct ZoneSink
{
    QString sink;
    QStringList zones;
    bool operator==(const ZoneSink&) const = default;
};

// The sinks the zones ring in, each once, in the order first named (the Snapcast outputs are the
// Snapcast checks' own).
QList<ZoneSink> zoneSinks(const QList<Zone>& zones);
// The same for the zones of Config.ini.
QList<ZoneSink> zoneSinks(const QString& configFile);

// The zones' sinks the server does not list, in the journal's words: "zone output NAME missing
// (ZONE, ZONE)". A bell rings on without them, so each is a warning, as a chosen output that has
// gone is. Nothing while there is no sound server: that is said once, on its own.
QStringList zoneSinkProblems(const SoundState& state, const QList<ZoneSink>& sinks);
// One line for lingquanctl: "lqhall ok; lqgym missing (操场)".
QString zoneSinkSummary(const SoundState& state, const QList<ZoneSink>& sinks);

} // namespace lq::health
