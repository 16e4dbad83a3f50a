// zone list | zone set NAME OUTPUT[,OUTPUT...] | zone remove NAME: the groups of outputs a bell
// can ring in. list prints NAME, OUTPUTS (joined by ","), one line per zone, 全部 last.
#include "cli/Command.h"
#include "cli/SinkCheck.h"

#include "health/pulse/PulseSoundSource.h"
#include "playback/core/Zones.h"

namespace lq::cli {
namespace {

// Each comma-separated part is parsed on its own, and empty parts are skipped. The first part that
// fails to parse stops the command with the parser's reason, and a word made only of commas fails
// as having no output. Snapcast outputs name no sink, so only the remaining outputs are checked
// against the sound server.
QList<OutputAddress> takeOutputs(const QString& word, QTextStream& err)
{
    QList<OutputAddress> outputs;
    QStringList sinks;
    for (const QString& text : word.split(u',', Qt::SkipEmptyParts)) {
        QString why;
        const std::optional<OutputAddress> output = OutputAddress::parse(text, &why);
        if (!output)
            fail(why);
        outputs << *output;
        if (!output->isSnapcast())
            sinks << output->sink;
    }
    if (outputs.isEmpty())
        fail(QStringLiteral("a zone needs at least one output"));
    // The sound server is read only when some output names a sink, so a zone of only Snapcast
    // outputs sets without reading it.
    if (!sinks.isEmpty()) {
        health::PulseSoundSource source;
        checkSinksKnown(source.read(), sinks, err);
    }
    return outputs;
}

int run(Context& c)
{
    const ProgramFolder folder = c.folder();
    Zones zones(folder.config());
    const QString sub = c.args.take(QStringLiteral("zone command"));
    if (sub == u"list") {
        c.args.expectEnd();
        requireReadable(folder.config());
        QStringList problems;
        // Problems met while listing are printed to err after the list, so stdout keeps only the
        // tab-separated lines.
        const QList<Zone> stored = zones.list(&problems);
        for (const Zone& zone : stored) {
            QStringList texts;
            for (const OutputAddress& o : zone.outputs)
                texts << o.toString();
            c.out << zone.name << '\t' << texts.join(u',') << '\n';
        }
        // The all-zones line always comes last and always has two fields: "-" stands in for an
        // empty output list.
        const QStringList all = zoneOutputs(folder.config(), {}, nullptr);
        c.out << Zones::allZones() << '\t' << (all.isEmpty() ? QStringLiteral("-") : all.join(u',')) << '\n';
        for (const QString& p : problems)
            c.err << "warning: " << p << '\n';
        return kOk;
    }
    if (sub == u"set") {
        const QString name = c.args.take(QStringLiteral("zone name"));
        const QString word = c.args.take(QStringLiteral("outputs"));
        c.args.expectEnd();
        // The name is checked before the outputs are parsed, so a bad name fails without reading
        // the sound server.
        if (const QString why = Zones::nameProblem(name); !why.isEmpty())
            fail(why);
        const QList<OutputAddress> outputs = takeOutputs(word, c.err);
        if (!zones.set(name, outputs))
            fail(zones.error());
        // Prints a confirmation line, for example "zone\tHall".
        c.out << "zone\t" << name << '\n';
        return kOk;
    }
    if (sub == u"remove") {
        const QString name = c.args.take(QStringLiteral("zone name"));
        c.args.expectEnd();
        if (!zones.remove(name))
            fail(zones.error());
        return kOk;
    }
    usageError(QStringLiteral("unknown zone command: %1").arg(sub));
}

} // namespace

const Command& zoneCommand()
{
    // Unlike the where and value commands, zone needs the data folder to exist already.
    static const Command command{"zone", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
