// history [--since DATE|today|yesterday] [--late-ms N]: the ring journal's lines from that day
// on, oldest first. Exit code 1 when they hold a failure, or a start heard more than N ms after
// its second.
#include "cli/Command.h"
#include "journal/core/History.h"
#include "journal/core/JournalWriter.h"

namespace lq::cli {
namespace {

int run(Context& c)
{
    journal::HistoryFilter filter;
    while (!c.args.isEmpty()) {
        const QString opt = c.args.take(QString());
        if (opt == u"--since") {
            const QString text = c.args.take(QStringLiteral("day after --since"));
            filter.since = journal::parseSince(text, c.now.date());
            if (!filter.since.isValid())
                usageError(QStringLiteral("not a day (yyyy-mm-dd, today, yesterday): %1").arg(text));
        } else if (opt == u"--late-ms") {
            bool ok = false;
            const qint64 ms = c.args.take(QStringLiteral("number after --late-ms")).toLongLong(&ok);
            if (!ok || ms < 0)
                usageError(QStringLiteral("--late-ms takes a whole number of milliseconds"));
            filter.lateLimitMs = ms;
        } else {
            usageError(QStringLiteral("unknown option: %1").arg(opt));
        }
    }
    const ProgramFolder folder = c.folder();
    const journal::HistoryResult result = journal::selectHistory(
        journal::readJournal(journal::journalPath(folder), journal::FileJournalWriter::kDefaultGenerations),
        filter);
    for (const journal::Record& r : result.records)
        c.out << journal::formatLine(r) << '\n';
    return result.hasFault ? kFailure : kOk;
}

} // namespace

const Command& historyCommand()
{
    static const Command command{
        "history",
        "  history [--since DATE|today|yesterday] [--late-ms N]\n"
        "                               the ring journal; exit 1 on a failure or a start later than N ms\n",
        Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
