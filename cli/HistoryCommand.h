#pragma once

#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QStringList>
#include <QTextStream>

namespace lq::cli {

// history [--since DATE|today|yesterday] [--late-ms N]: the ring journal's lines from that day
// on, oldest first. Exit code 1 when they hold a failure, or a start heard more than N ms after
// its second; 2 for bad usage.
int historyCommand(QStringList args, const ProgramFolder& folder, const QDateTime& now, QTextStream& out,
                   QTextStream& err);

// ring TIME: plays the entry stored at that time of day now, with its passes and order, and
// journals it as a test. Prints one line per track; exit code 1 when it cannot be played.
int ringCommand(QStringList args, const ProgramFolder& folder, QTextStream& out, QTextStream& err);

} // namespace lq::cli
