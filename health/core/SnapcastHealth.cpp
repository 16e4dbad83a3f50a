#include "health/core/SnapcastHealth.h"

#include "storage/ini/IniStore.h"

namespace lq::health {

QStringList snapcastOutputs(const QString& configFile)
{
    QStringList outputs;
    const NameValueList zones = ini::readSectionValues(configFile, kZonesSection);
    for (int i = 0; i < zones.count(); ++i) {
        for (const QString& part : zones.valueAt(i).split(u',', Qt::SkipEmptyParts)) {
            const QString output = part.trimmed();
            if (output.startsWith(QStringLiteral("snapcast:")) && !outputs.contains(output))
                outputs << output;
        }
    }
    return outputs;
}

QStringList snapcastProblems(const SnapcastState& state)
{
    if (!state.server)
        return {QStringLiteral("%1 unreachable").arg(state.output)};
    if (!state.stream)
        return {QStringLiteral("%1 has no stream").arg(state.output)};
    if (state.connected.isEmpty())
        return {QStringLiteral("%1 no client connected").arg(state.output)};
    return {};
}

QString snapcastSummary(const SnapcastState& state)
{
    if (!state.server || !state.stream)
        return QStringLiteral("%1 (%2)").arg(snapcastProblems(state).join(QStringLiteral(", ")), state.error);
    QString line = QStringLiteral("%1 %2 of %3 clients connected")
                       .arg(state.output)
                       .arg(state.connected.size())
                       .arg(state.clients);
    if (!state.connected.isEmpty())
        line += QStringLiteral(" (%1)").arg(state.connected.join(QStringLiteral(", ")));
    return line;
}

} // namespace lq::health
