// output list | output set NAME|default: the sound output the bells go to. list prints NAME,
// DESCRIPTION, default/chosen marks, muted or volume.
#include "cli/Command.h"
#include "cli/SinkCheck.h"

#include "health/core/StatusProbe.h"
#include "health/pulse/PulseSoundSource.h"
#include "storage/ini/IniStore.h"

namespace lq::cli {
namespace {

// list prints the server's sinks with their marks; set stores the chosen name, or an empty one for
// default, in Config.ini.
int run(Context& c)
{
    const ProgramFolder folder = c.folder();
    const QString sub = c.args.take(QStringLiteral("output command"));
    if (sub == u"list") {
        c.args.expectEnd();
        health::PulseSoundSource source;
        const health::SoundState state = source.read();
        // Without a server there is nothing to list, so the command stops before the chosen name
        // is read.
        if (!state.server)
            fail(QStringLiteral("no sound server"));
        const QString chosen = health::readChosenSink(folder.config());
        for (const health::SinkInfo& s : state.sinks) {
            QStringList marks;
            if (s.name == state.defaultSink)
                marks << QStringLiteral("default");
            if (s.name == chosen)
                marks << QStringLiteral("chosen");
            c.out << s.name << '\t' << s.description << '\t'
                  << (marks.isEmpty() ? QStringLiteral("-") : marks.join(u',')) << '\t'
                  << (s.muted ? QStringLiteral("muted") : QStringLiteral("volume %1 %").arg(s.volumePercent)) << '\n';
        }
        // A chosen name the server does not list still gets a line, marked chosen,missing with "-"
        // for description and volume, so a stored output that is gone shows up.
        if (!chosen.isEmpty() && !state.sink(chosen))
            c.out << chosen << "\t-\tchosen,missing\t-\n";
        return kOk;
    }
    if (sub == u"set") {
        const QString word = c.args.take(QStringLiteral("output name"));
        c.args.expectEnd();
        // "default" follows the server's default, whichever it is at the time.
        const QString name = word == u"default" ? QString() : word;
        if (!name.isEmpty()) {
            health::PulseSoundSource source;
            // Only a named sink is checked against the server's list; default skips the check.
            checkSinksKnown(source.read(), {name}, c.err);
        }
        if (!health::writeChosenSink(folder.config(), name))
            fail(ini::writeFailureText(folder.config()));
        // The stored empty name is echoed back as "default".
        c.out << "output\t" << (name.isEmpty() ? QStringLiteral("default") : name) << '\n';
        return kOk;
    }
    usageError(QStringLiteral("unknown output command: %1").arg(sub));
}

} // namespace

const Command& outputCommand()
{
    static const Command command{"output", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
