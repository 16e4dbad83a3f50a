#include "cli/Command.h"

// The dispatch table of the commands' module, which runs every command but the executable's own.
// To add a command "foo":
//   1. write cli/commands/FooCommand.cpp defining
//          const Command& fooCommand()
//      that returns a function-local static Command {"foo", folder need, run}
//      (cli/commands/WhereCommand.cpp is the smallest example; the folder's files are built
//      into the module without a CMake change, a new library to link is one word in
//      cli/CMakeLists.txt);
//   2. add LQ_COMMAND(fooCommand) below, and its help lines in cli/CommandUsage.cpp where help
//      should list it.
// A command fails only by throwing Failure (fail() / usageError()); it never prints its own
// error line or calls exit().
#define LQ_COMMANDS(LQ_COMMAND)                                                                    \
    LQ_COMMAND(libraryCommand)                                                                     \
    LQ_COMMAND(scheduleCommand)                                                                    \
    LQ_COMMAND(timetableCommand)                                                                   \
    LQ_COMMAND(calendarCommand)                                                                    \
    LQ_COMMAND(holidayCommand)                                                                     \
    LQ_COMMAND(nextCommand)                                                                        \
    LQ_COMMAND(checkCommand)                                                                       \
    LQ_COMMAND(iniCommand)                                                                         \
    LQ_COMMAND(valueCommand)                                                                       \
    LQ_COMMAND(runCommand)                                                                         \
    LQ_COMMAND(whereCommand)                                                                       \
    LQ_COMMAND(historyCommand)                                                                     \
    LQ_COMMAND(ringCommand)                                                                        \
    LQ_COMMAND(statusCommand)                                                                      \
    LQ_COMMAND(pauseCommand)                                                                       \
    LQ_COMMAND(resumeCommand)                                                                      \
    LQ_COMMAND(alarmCommand)                                                                       \
    LQ_COMMAND(outputCommand)                                                                      \
    LQ_COMMAND(zoneCommand)                                                                        \
    LQ_COMMAND(serveCommand)                                                                       \
    LQ_COMMAND(userCommand)                                                                        \
    /* one line per command, each ending in a backslash; this comment closes the list */

namespace lq::cli {

#define LQ_DECLARE(function) const Command& function();
LQ_COMMANDS(LQ_DECLARE)
#undef LQ_DECLARE

const QList<const Command*>& commands()
{
#define LQ_ENTRY(function) &function(),
    static const QList<const Command*> table{LQ_COMMANDS(LQ_ENTRY)};
#undef LQ_ENTRY
    return table;
}

} // namespace lq::cli
