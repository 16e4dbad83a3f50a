// where: the data folder this command line works on (the --dir folder, else LINGQUAN_DATA_DIR,
// else the program folder or the user's data folder), one line, absolute. It need not exist yet.
#include "cli/Command.h"

#include <QDir>

namespace lq::cli {
namespace {

int run(Context& c)
{
    c.args.expectEnd();
    c.out << QDir::cleanPath(QDir(c.dir).absolutePath()) << '\n';
    return kOk;
}

} // namespace

const Command& whereCommand()
{
    static const Command command{"where", Command::Folder::NotNeeded, &run};
    return command;
}

} // namespace lq::cli
