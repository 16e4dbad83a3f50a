/*
 * Parses the history options into a journal filter, reads the journal file with the writer's
 * default generation count, prints each selected record as one formatted line and returns failure
 * when the selection reports a fault. A bad option stops at once with a usage error, before
 * anything is read.
 */
#include "cli/HistoryCommand.h"

#include "cli/Cli.h"
#include "journal/core/History.h"
#include "journal/core/JournalWriter.h"

namespace lq::cli {

namespace {

// Prints the one usage line and returns kUsage, so each check can end the command with a single
// return.
int usage(QTextStream& err, const QString& message)
{
    err << "lingquanctl: " << message << " (see 'lingquanctl help')\n";
    return kUsage;
}

} // namespace

int historyCommand(QStringList args, const ProgramFolder& folder, const QDateTime& now, QTextStream& out,
                   QTextStream& err)
{
    journal::HistoryFilter filter;
    // Options are taken one at a time with their values; a repeated --since or --late-ms keeps the
    // last one.
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        if (opt == u"--since") {
            if (args.isEmpty())
                return usage(err, QStringLiteral("missing day after --since"));
            const QString text = args.takeFirst();
            // Relative words are resolved against the date of `now`; an invalid result means the
            // text was not understood.
            filter.since = journal::parseSince(text, now.date());
            if (!filter.since.isValid())
                return usage(err, QStringLiteral("not a day (yyyy-mm-dd, today, yesterday): %1").arg(text));
        } else if (opt == u"--late-ms") {
            if (args.isEmpty())
                return usage(err, QStringLiteral("missing number after --late-ms"));
            bool ok = false;
            const qint64 ms = args.takeFirst().toLongLong(&ok);
            // A text that is not a number, or a negative number, is refused; 0 is accepted.
            if (!ok || ms < 0)
                return usage(err, QStringLiteral("--late-ms takes a whole number of milliseconds"));
            filter.lateLimitMs = ms;
        } else {
            return usage(err, QStringLiteral("unknown option: %1").arg(opt));
        }
    }
    const journal::HistoryResult result = journal::selectHistory(
        journal::readJournal(journal::journalPath(folder), journal::FileJournalWriter::kDefaultGenerations),
        filter);
    for (const journal::Record& r : result.records)
        out << journal::formatLine(r) << '\n';
    // The records are printed even when a fault is found; only the exit code tells it.
    return result.hasFault ? kFailure : kOk;
}

} // namespace lq::cli
