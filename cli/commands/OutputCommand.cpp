#include "cli/commands/HealthCommands.h"

#include "health/core/StatusProbe.h"
#include "health/pulse/PulseSoundSource.h"
#include "storage/ini/IniStore.h"

namespace lq::cli {

namespace {
constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
} // namespace

int outputCommand(QStringList args, const ProgramFolder& folder, QTextStream& out, QTextStream& err)
{
    const QString sub = args.isEmpty() ? QString() : args.takeFirst();
    if (sub == u"list" && args.isEmpty()) {
        health::PulseSoundSource source;
        const health::SoundState state = source.read();
        if (!state.server) {
            err << "lingquanctl: no sound server\n";
            return kFailure;
        }
        const QString chosen = health::readChosenSink(folder.config());
        for (const health::SinkInfo& s : state.sinks) {
            QStringList marks;
            if (s.name == state.defaultSink)
                marks << QStringLiteral("default");
            if (s.name == chosen)
                marks << QStringLiteral("chosen");
            out << s.name << '\t' << s.description << '\t' << (marks.isEmpty() ? QStringLiteral("-") : marks.join(u','))
                << '\t' << (s.muted ? QStringLiteral("muted") : QStringLiteral("volume %1 %").arg(s.volumePercent))
                << '\n';
        }
        if (!chosen.isEmpty() && !state.sink(chosen))
            out << chosen << "\t-\tchosen,missing\t-\n";
        return kOk;
    }
    if (sub == u"set" && args.size() == 1) {
        // "default" follows the server's default, whichever it is at the time.
        const QString name = args.first() == u"default" ? QString() : args.first();
        if (!health::writeChosenSink(folder.config(), name)) {
            err << "lingquanctl: " << ini::writeFailureText(folder.config()) << '\n';
            return kFailure;
        }
        out << "output\t" << (name.isEmpty() ? QStringLiteral("default") : name) << '\n';
        return kOk;
    }
    err << "lingquanctl: usage: output list | output set NAME|default (see 'lingquanctl help')\n";
    return kUsage;
}

} // namespace lq::cli
