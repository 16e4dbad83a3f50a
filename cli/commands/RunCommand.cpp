// run: rings the schedule without a window (cli/Runner.cpp) until SIGINT or SIGTERM.
#include "cli/Command.h"
#include "cli/Runner.h"

namespace lq::cli {
namespace {

int run(Context& c)
{
    c.args.expectEnd();
    return runSchedule(c.folder(), c.out, c.err);
}

} // namespace

const Command& runCommand()
{
    static const Command command{"run", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
