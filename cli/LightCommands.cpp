// The commands the executable runs itself, without loading the commands' module: the alarm,
// whose start and stop must be heard within a moment of the command's launch, and where, which
// needs nothing. Every other command runs in the module (cli/Commands.cpp), which brings the
// sound, web and calendar libraries with it. What is listed here must link nothing more than
// Qt Core and Network; tst_cli_module checks what `alarm start` loads.
#include "cli/Command.h"

namespace lq::cli {

const Command& alarmCommand();
const Command& whereCommand();

const QList<const Command*>& commands()
{
    static const QList<const Command*> table{&alarmCommand(), &whereCommand()};
    return table;
}

} // namespace lq::cli
