#pragma once

#include "journal/core/JournalRecord.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lq::journal {

// A line of a journal file that does not read as a journal line.
struct UnreadableLine
{
    QString file;
    qint64 number = 0; // 1 for the file's first line
    QDateTime when;    // the line's own time when its first field reads as one; invalid otherwise
};

// One pass over the journal: the rotated generations, oldest first, then the current file, each
// line read once and handed on at once, so memory stays bounded (a line longer than
// kMaxLineBytes counts as unreadable and is not kept) whatever the files hold. Only regular
// files are opened: a pipe or a device in a generation's place would block the reader or never
// end. A missing generation is none; any other that cannot be read ends the pass, and the
// result is "<file>: <reason>" (empty after a whole pass).
constexpr qint64 kMaxLineBytes = 64 * 1024;
QString readJournal(const QString& path, int generations, const std::function<void(Record&&)>& onRecord,
                    const std::function<void(const UnreadableLine&)>& onUnreadable);

// The journal's lines, oldest first, from the rotated generations and the current file.
// Lines that do not read as journal lines are skipped, and so is a generation that cannot be read.
QList<Record> readJournal(const QString& path, int generations);

struct HistoryFilter
{
    QDate since;                       // from this local day on; invalid: everything
    std::optional<qint64> lateLimitMs; // a start heard later than this counts as a fault
    QStringList events;                // only lines of these kinds; empty: every kind
};

struct HistoryResult
{
    QList<Record> records;
    bool hasFault = false;
};

// Whether a line belongs to what the filter selects.
inline bool isSelected(const Record& r, const HistoryFilter& filter)
{
    return (!filter.since.isValid() || r.when.date() >= filter.since) &&
           (filter.events.isEmpty() || filter.events.contains(r.event));
}

HistoryResult selectHistory(const QList<Record>& all, const HistoryFilter& filter);

// "today", "yesterday" or yyyy-mm-dd, relative to `today`; invalid for anything else.
QDate parseSince(const QString& text, const QDate& today);

} // namespace lq::journal
