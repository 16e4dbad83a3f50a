#include "cli/commands/HealthCommands.h"

#include "health/core/Pause.h"
#include "storage/ini/IniStore.h"

namespace lq::cli {

namespace {
constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

int usage(QTextStream& err, const QString& message)
{
    err << "lingquanctl: " << message << " (see 'lingquanctl help')\n";
    return kUsage;
}
} // namespace

int pauseCommand(QStringList args, const ProgramFolder& folder, const QDateTime& now, QTextStream& out,
                 QTextStream& err)
{
    health::PauseState state;
    state.paused = true;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a != u"--until")
            return usage(err, QStringLiteral("unexpected argument: %1").arg(a));
        if (args.isEmpty())
            return usage(err, QStringLiteral("missing moment after --until"));
        state.until = health::parseMoment(args.takeFirst());
        if (!state.until.isValid())
            return usage(err, QStringLiteral("not a moment (yyyy-mm-dd H:mm:ss)"));
        if (state.until <= now)
            return usage(err, QStringLiteral("the moment has passed: %1").arg(health::formatMoment(state.until)));
    }
    if (!health::writePause(folder.config(), state)) {
        err << "lingquanctl: " << ini::writeFailureText(folder.config()) << '\n';
        return kFailure;
    }
    out << "paused\t" << (state.until.isValid() ? health::formatMoment(state.until) : QStringLiteral("until resumed"))
        << '\n';
    return kOk;
}

int resumeCommand(QStringList args, const ProgramFolder& folder, QTextStream& out, QTextStream& err)
{
    if (!args.isEmpty())
        return usage(err, QStringLiteral("unexpected argument: %1").arg(args.first()));
    if (!health::writePause(folder.config(), health::PauseState{})) {
        err << "lingquanctl: " << ini::writeFailureText(folder.config()) << '\n';
        return kFailure;
    }
    out << "resumed\n";
    return kOk;
}

} // namespace lq::cli
