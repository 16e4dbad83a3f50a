// pause [--until "yyyy-mm-dd H:mm:ss"] / resume: holds the bells back (until the moment, or until
// resumed); the running ringer follows Config.ini.
#include "cli/Command.h"

#include "health/core/Pause.h"
#include "storage/ini/IniStore.h"

namespace lq::cli {
namespace {

// Builds the new pause state with paused set and no end moment, then lets each "--until" that
// follows set one. If "--until" appears twice, the later moment replaces the earlier.
int pause(Context& c)
{
    health::PauseState state;
    state.paused = true;
    while (!c.args.isEmpty()) {
        // The empty description is enough here because the loop only takes a word while one is
        // left.
        const QString a = c.args.take(QString());
        if (a != u"--until")
            usageError(QStringLiteral("unexpected argument: %1").arg(a));
        state.until = health::parseMoment(c.args.take(QStringLiteral("moment after --until")));
        if (!state.until.isValid())
            usageError(QStringLiteral("not a moment (yyyy-mm-dd H:mm:ss)"));
        // The moment must lie strictly after now, so a moment equal to the current time is refused
        // as already passed.
        if (state.until <= c.now)
            usageError(QStringLiteral("the moment has passed: %1").arg(health::formatMoment(state.until)));
    }
    const ProgramFolder folder = c.folder();
    // The pause is kept in the config file, so a running ringer picks it up from there and not
    // from this process.
    if (!health::writePause(folder.config(), state))
        fail(ini::writeFailureText(folder.config()));
    // Echoes what was stored: the formatted end moment, or "until resumed" when no --until was
    // given.
    c.out << "paused\t"
          << (state.until.isValid() ? health::formatMoment(state.until) : QStringLiteral("until resumed")) << '\n';
    return kOk;
}

int resume(Context& c)
{
    c.args.expectEnd();
    const ProgramFolder folder = c.folder();
    // Resuming writes a default-constructed PauseState through the same write path, in place of
    // the stored pause.
    if (!health::writePause(folder.config(), health::PauseState{}))
        fail(ini::writeFailureText(folder.config()));
    c.out << "resumed\n";
    return kOk;
}

} // namespace

const Command& pauseCommand()
{
    static const Command command{"pause", Command::Folder::MustExist, &pause};
    return command;
}

const Command& resumeCommand()
{
    static const Command command{"resume", Command::Folder::MustExist, &resume};
    return command;
}

} // namespace lq::cli
