#pragma once

#include "journal/core/JournalRecord.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace lq::journal {

// The journal's lines, oldest first, from the rotated generations and the current file.
// Lines that do not read as journal lines are skipped.
QList<Record> readJournal(const QString& path, int generations);

struct HistoryFilter
{
    QDate since;                       // from this local day on; invalid: everything
    std::optional<qint64> lateLimitMs; // a start heard later than this counts as a fault
};

struct HistoryResult
{
    QList<Record> records;
    bool hasFault = false;
};

HistoryResult selectHistory(const QList<Record>& all, const HistoryFilter& filter);

// "today", "yesterday" or yyyy-mm-dd, relative to `today`; invalid for anything else.
QDate parseSince(const QString& text, const QDate& today);

} // namespace lq::journal
