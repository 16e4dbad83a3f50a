/*
 * Judges one reading of the sound server for the bells. The sink lookup and the fallback from a
 * chosen sink to the default feed the problem list, the critical test, the status-bar warning, the
 * player's device and the one-line summary. Each function depends only on the SoundState and the
 * chosen name, so they can be called on the same reading in any order.
 */
#include "health/core/SoundHealth.h"

namespace lq::health {

const SinkInfo* SoundState::sink(const QString& name) const
{
    for (const SinkInfo& s : sinks) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

// An empty choice, or one the server no longer lists, falls back to the default; a default the
// server does not list gives null, which callers report as no output.
const SinkInfo* SoundState::outputFor(const QString& chosen) const
{
    if (!chosen.isEmpty()) {
        if (const SinkInfo* s = sink(chosen))
            return s;
    }
    return sink(defaultSink);
}

QStringList soundProblems(const SoundState& state, const QString& chosen)
{
    if (!state.server)
        return {QStringLiteral("no sound server")};
    QStringList problems;
    // Checked before the fallback, so the missing choice is named even when the default serves:
    // chosen "usb" gone and the default muted gives both problems.
    if (!chosen.isEmpty() && !state.sink(chosen))
        problems << QStringLiteral("chosen output %1 missing, default used").arg(chosen);
    const SinkInfo* out = state.outputFor(chosen);
    if (!out) {
        problems << QStringLiteral("no output");
        return problems;
    }
    if (out->muted)
        problems << QStringLiteral("muted");
    else if (out->volumePercent < kQuietVolumePercent)
        problems << QStringLiteral("volume %1 %").arg(out->volumePercent);
    return problems;
}

bool soundCritical(const SoundState& state)
{
    return !state.server || state.sinks.isEmpty();
}

QString soundWarning(const SoundState& state, const QString& chosen)
{
    if (!state.server)
        return QStringLiteral("无声音服务");
    const SinkInfo* out = state.outputFor(chosen);
    if (!out)
        return QStringLiteral("无声音输出");
    if (out->muted)
        return QStringLiteral("输出已静音");
    if (out->volumePercent < kQuietVolumePercent)
        return QStringLiteral("音量 %1 %").arg(out->volumePercent);
    if (!chosen.isEmpty() && !state.sink(chosen))
        return QStringLiteral("所选输出不在，用默认输出");
    return {};
}

QString outputDevice(const SoundState* known, const QString& chosen)
{
    // Before the first reading (known null) the choice passes unchanged; only a reading that lacks
    // it turns it into empty.
    if (chosen.isEmpty() || !known)
        return chosen;
    return known->sink(chosen) ? chosen : QString();
}

QString soundSummary(const SoundState& state, const QString& chosen)
{
    if (!state.server)
        return QStringLiteral("no sound server");
    const SinkInfo* out = state.outputFor(chosen);
    QString text = out ? QStringLiteral("%1, volume %2 %").arg(out->name).arg(out->volumePercent)
                       : QStringLiteral("no output");
    const QStringList problems = soundProblems(state, chosen);
    if (!problems.isEmpty())
        text += QStringLiteral(" (") + problems.join(QStringLiteral(", ")) + u')';
    return text;
}

} // namespace lq::health
