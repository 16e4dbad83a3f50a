/*
 * Finds the Snapcast outputs named in Config.ini's zones and turns one reading of each into
 * journal problems, command-line and window lines, and one status-bar warning. Every form checks
 * in the same order: the server answered, then it has the stream, then at least one player is
 * connected. An output therefore shows only its first failure.
 */
#include "health/core/SnapcastHealth.h"

#include "storage/ini/IniStore.h"

namespace lq::health {

QStringList snapcastOutputs(const QString& configFile)
{
    QStringList outputs;
    const NameValueList zones = ini::readSectionValues(configFile, kZonesSection);
    for (int i = 0; i < zones.count(); ++i) {
        // A zone value may list several outputs, comma-separated; empty parts are skipped and each
        // part trimmed.
        for (const QString& part : zones.valueAt(i).split(u',', Qt::SkipEmptyParts)) {
            const QString output = part.trimmed();
            // The prefix match is case-sensitive; an output named by several zones is kept once,
            // e.g. "snapcast:a/b, local" and "snapcast:a/b" give ["snapcast:a/b"].
            if (output.startsWith(QStringLiteral("snapcast:")) && !outputs.contains(output))
                outputs << output;
        }
    }
    return outputs;
}

QStringList snapcastProblems(const SnapcastState& state)
{
    // At most one problem is returned, the first check that fails.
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
    // The server's error follows in parentheses, e.g. "snapcast:h:1705/s unreachable (reason)".
    if (!state.server || !state.stream)
        return QStringLiteral("%1 (%2)").arg(snapcastProblems(state).join(QStringLiteral(", ")), state.error);
    // E.g. 2 players connected of 3 gives "snapcast:… 2 of 3 clients connected (hall, yard)".
    QString line = QStringLiteral("%1 %2 of %3 clients connected")
                       .arg(state.output)
                       .arg(state.connected.size())
                       .arg(state.clients);
    if (!state.connected.isEmpty())
        line += QStringLiteral(" (%1)").arg(state.connected.join(QStringLiteral(", ")));
    return line;
}

QString snapcastPlayersText(const SnapcastState& state)
{
    // The reading's own words name the server and why ("Snapcast 服务器 …：无法连接（…）").
    if (!state.server)
        return state.error.isEmpty() ? QStringLiteral("服务器无应答") : state.error;
    if (!state.stream)
        return QStringLiteral("服务器没有此流");
    if (state.connected.isEmpty())
        return QStringLiteral("没有已连接的播放器（共 %1 个）").arg(state.clients);
    return QStringLiteral("已连接 %1/%2：%3")
        .arg(state.connected.size())
        .arg(state.clients)
        .arg(state.connected.join(QStringLiteral(", ")));
}

QString snapcastWarning(const QList<SnapcastState>& states)
{
    static const QString kScheme = QStringLiteral("snapcast:");
    QStringList unreachable, noStream, noPlayer;
    for (const SnapcastState& s : states) {
        // Short enough for the status bar: the scheme is said once, in front.
        const QString where = s.output.startsWith(kScheme) ? s.output.mid(kScheme.size()) : s.output;
        if (!s.server)
            unreachable << where;
        else if (!s.stream)
            noStream << where;
        else if (s.connected.isEmpty())
            noPlayer << where;
    }
    QStringList parts;
    // A kind with no outputs adds no part, so no failing output gives an empty warning.
    const auto say = [&parts](const QString& what, const QStringList& outputs) {
        if (!outputs.isEmpty())
            parts << what + outputs.join(u'、');
    };
    say(QStringLiteral("Snapcast 无应答："), unreachable);
    say(QStringLiteral("Snapcast 无此流："), noStream);
    say(QStringLiteral("Snapcast 无已连接播放器："), noPlayer);
    // Parts keep a fixed order, unreachable, then no stream, then no player, whatever the order of
    // the states.
    return parts.join(QStringLiteral("；"));
}

} // namespace lq::health
