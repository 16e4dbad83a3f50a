// check: the problems found in the data files, one per line; exit code 1 when there are any.
#include "cli/Command.h"
#include "schedule/core/DataCheck.h"

namespace lq::cli {
namespace {

int run(Context& c)
{
    c.args.expectEnd();
    const QList<DataProblem> problems = checkDataFiles(c.folder());
    for (const DataProblem& p : problems)
        c.out << p.file << '\t' << p.section << '\t' << p.key << '\t' << p.text << '\n';
    return problems.isEmpty() ? kOk : kFailure;
}

} // namespace

const Command& checkCommand()
{
    static const Command command{"check", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
