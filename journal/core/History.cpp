#include "journal/core/History.h"

#include "journal/core/JournalWriter.h"

#include <QFile>

namespace lq::journal {

QList<Record> readJournal(const QString& path, int generations)
{
    QList<Record> out;
    for (int n = generations - 1; n >= 0; --n) {
        QFile file(FileJournalWriter::generationPath(path, n));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.isEmpty())
                continue;
            if (std::optional<Record> r = parseLine(QString::fromUtf8(line)))
                out.append(std::move(*r));
        }
    }
    return out;
}

HistoryResult selectHistory(const QList<Record>& all, const HistoryFilter& filter)
{
    HistoryResult result;
    for (const Record& r : all) {
        if (filter.since.isValid() && r.when.date() < filter.since)
            continue;
        result.records.append(r);
        if (r.isFault(filter.lateLimitMs))
            result.hasFault = true;
    }
    return result;
}

QDate parseSince(const QString& text, const QDate& today)
{
    if (text == u"today")
        return today;
    if (text == u"yesterday")
        return today.addDays(-1);
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

} // namespace lq::journal
