#pragma once

#include "storage/files/ProgramFolder.h"

#include <QTextStream>

namespace lq::cli {

// Rings the schedule without a window on the same due check and player as the window program,
// holding the same single-instance guard, until SIGINT or SIGTERM. Prints one line per start
// and per track: "start" or "track", the planned time, the time started, the key or path.
int runSchedule(const ProgramFolder& folder, QTextStream& out, QTextStream& err);

} // namespace lq::cli
