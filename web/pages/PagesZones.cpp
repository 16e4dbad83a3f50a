// The zones on the settings page: the groups of outputs a bell can ring in, set and removed by
// the rules and with the refusals of the companion's `zone` command, and the players connected
// to their Snapcast outputs.
#include "web/pages/Pages.h"

#include "health/core/SnapcastHealth.h"
#include "health/core/SoundHealth.h"
#include "playback/core/Zones.h"
#include "web/pages/SharedSnapcastReading.h"
#include "web/pages/SharedSoundReading.h"

namespace lq::web {

View zonesView(const ProgramFolder& folder)
{
    View rows = list();
    for (const Zone& zone : Zones(folder.config()).list()) {
        QStringList outputs;
        for (const OutputAddress& o : zone.outputs)
            outputs << o.toString();
        View row;
        row.set("name", text(zone.name));
        row.set("outputs", text(outputs.join(u',')));
        rows.push_back(row);
    }
    View view;
    view.set("zones", rows);
    const QStringList all = zoneOutputs(folder.config(), {}, nullptr);
    view.set("allZones", text(Zones::allZones()));
    view.set("allOutputs", text(all.isEmpty() ? QStringLiteral("选定的声音输出") : all.join(u',')));
    return view;
}

void addSnapcastPlayers(Ctx& c, View& zones, const QStringList& outputs)
{
    if (outputs.isEmpty() || !c.s.snapcast)
        return;
    View rows = list();
    for (const health::SnapcastState& state : c.s.snapcast->read(outputs)) {
        View row;
        row.set("output", text(state.output));
        row.set("players", text(health::snapcastPlayersText(state)));
        // What lingquanctl status warns of.
        row.set("fault", !health::snapcastProblems(state).isEmpty());
        rows.push_back(row);
    }
    zones.set("snapcast", rows);
    zones.set("hasSnapcast", true);
}

void zoneSave(Ctx& c)
{
    const QString name = c.arg(QStringLiteral("name")).trimmed();
    if (const QString why = Zones::nameProblem(name); !why.isEmpty())
        return c.refuse(400, QStringLiteral("无法保存分区：") + why);
    QList<OutputAddress> outputs;
    QStringList sinks;
    for (const QString& part : c.arg(QStringLiteral("outputs")).split(u',', Qt::SkipEmptyParts)) {
        QString why;
        const std::optional<OutputAddress> output = OutputAddress::parse(part.trimmed(), &why);
        if (!output)
            return c.refuse(400, QStringLiteral("无法保存分区：") + why);
        outputs << *output;
        if (!output->isSnapcast())
            sinks << output->sink;
    }
    if (outputs.isEmpty())
        return c.refuse(400, QStringLiteral("无法保存分区：至少要有一个输出。"));
    // A sink the sound server does not have is refused while the server can be asked; without
    // one (it may start later) the zone is stored as given, as the companion stores it.
    if (c.s.sound && !sinks.isEmpty()) {
        const health::SoundState state = c.s.sound->read();
        for (const QString& sink : std::as_const(sinks))
            if (state.server && !state.sink(sink))
                return c.refuse(400, QStringLiteral("声音服务器没有输出 %1。").arg(sink));
    }
    std::unique_lock lock(*c.s.data);
    Zones zones(c.s.folder.config());
    if (!zones.set(name, outputs))
        return c.refuse(503, QStringLiteral("无法保存分区：") + zones.error());
    QStringList texts;
    for (const OutputAddress& o : std::as_const(outputs))
        texts << o.toString();
    c.journal(name, QStringLiteral("zone set %1 %2").arg(name, texts.join(u',')));
    c.redirect(QStringLiteral("/settings?done=zone"));
}

void zoneRemove(Ctx& c)
{
    const QString name = c.arg(QStringLiteral("name"));
    if (name == Zones::allZones())
        return c.refuse(400, QStringLiteral("分区“%1”总是存在，不能删除。").arg(name));
    std::unique_lock lock(*c.s.data);
    Zones zones(c.s.folder.config());
    if (!zones.exists(name))
        return c.refuse(404, QStringLiteral("没有分区“%1”。").arg(name));
    if (!zones.remove(name))
        return c.refuse(503, QStringLiteral("无法删除分区：") + zones.error());
    c.journal(name, QStringLiteral("zone remove %1").arg(name));
    c.redirect(QStringLiteral("/settings?done=zone-removed"));
}

} // namespace lq::web
