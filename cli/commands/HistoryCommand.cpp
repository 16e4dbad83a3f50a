// history [--since DATE|today|yesterday] [--late-ms N]: the ring journal's lines from that day
// on, oldest first. Exit code 1 when they hold a failure, a start heard more than N ms after
// its second, or a line that cannot be read (it may be either).
#include "cli/Command.h"
#include "journal/core/History.h"
#include "journal/core/JournalWriter.h"

#include <QDir>
#include <QFileInfo>

namespace lq::cli {
namespace {

// Reports lines that do not read as journal lines on stderr, the first few one by one. A line
// without a time of its own belongs to the selection unless the next line that reads lies
// before it; those waiting for that answer are held (a bounded number, the rest counted).
class UnreadableReport
{
public:
    UnreadableReport(const journal::HistoryFilter& filter, QTextStream& err) : m_filter(filter), m_err(err) {}

    void line(const journal::UnreadableLine& l)
    {
        if (l.when.isValid()) {
            if (!m_filter.since.isValid() || l.when.date() >= m_filter.since)
                report(l);
            return;
        }
        if (m_waiting.size() < kShown)
            m_waiting.append(l);
        else
            ++m_waitingMore;
    }
    // The next line that reads: it places the lines waiting before it.
    void placedBy(bool selected)
    {
        if (selected) {
            for (const journal::UnreadableLine& l : std::as_const(m_waiting))
                report(l);
            m_more += m_waitingMore;
            m_found = m_found || m_waitingMore > 0;
        }
        m_waiting.clear();
        m_waitingMore = 0;
    }
    // Whether any was reported.
    bool finish()
    {
        placedBy(true);
        if (m_more > 0)
            m_err << "lingquanctl: " << m_more << " more lines that are not journal lines\n";
        return m_found;
    }

private:
    static constexpr int kShown = 20;

    void report(const journal::UnreadableLine& l)
    {
        m_found = true;
        if (m_shown >= kShown) {
            ++m_more;
            return;
        }
        ++m_shown;
        m_err << "lingquanctl: " << QDir::toNativeSeparators(l.file) << ':' << l.number
              << ": not a journal line\n";
    }

    const journal::HistoryFilter& m_filter;
    QTextStream& m_err;
    QList<journal::UnreadableLine> m_waiting;
    qint64 m_waitingMore = 0;
    int m_shown = 0;
    qint64 m_more = 0;
    bool m_found = false;
};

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
        } else if (opt == u"--event") {
            // The alarm's lines, say, among a year of bells.
            const QString kinds = c.args.take(QStringLiteral("kind after --event"));
            filter.events << kinds.split(u',', Qt::SkipEmptyParts);
        } else {
            usageError(QStringLiteral("unknown option: %1").arg(opt));
        }
    }
    // While TZ is unset, every conversion to local time looks at /etc/localtime again (a stat
    // per line of a journal of millions). The zone does not move during one listing.
    if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
    // One pass, each line printed as it is read: a journal of millions of lines costs no more
    // memory than one of ten.
    bool fault = false;
    UnreadableReport unreadable(filter, c.err);
    const QString error = journal::readJournal(
        journal::journalPath(c.folder()), journal::FileJournalWriter::kDefaultGenerations,
        [&](journal::Record&& r) {
            const bool selected = journal::isSelected(r, filter);
            unreadable.placedBy(selected);
            if (!selected)
                return;
            c.out << journal::formatLine(r) << '\n';
            fault = fault || r.isFault(filter.lateLimitMs);
        },
        [&](const journal::UnreadableLine& l) { unreadable.line(l); });
    const bool unreadableFound = unreadable.finish();
    if (!error.isEmpty())
        fail(QStringLiteral("cannot read %1").arg(QDir::toNativeSeparators(error)));
    return fault || unreadableFound ? kFailure : kOk;
}

} // namespace

const Command& historyCommand()
{
    static const Command command{"history", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
