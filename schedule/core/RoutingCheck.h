#pragma once

#include "schedule/core/DataCheck.h"

namespace lq {

// The zones of Config.ini and the entries' zones and volumes in every timetable: a zone line
// that cannot be used, an entry naming a zone that does not exist (it rings in the zones that
// do, or everywhere when none does), a volume that is no whole number from 0 to 100 (it plays
// at full volume), a zones or volume line without its entry.
QList<DataProblem> checkRouting(const ProgramFolder& folder);

} // namespace lq
