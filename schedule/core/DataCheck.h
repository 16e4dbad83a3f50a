#pragma once

#include "storage/files/ProgramFolder.h"

#include <QList>
#include <QString>

namespace lq {

// One problem found in the data files.
struct DataProblem
{
    QString file; // bare file name
    QString section;
    QString key;
    QString text;
};

// Reads the three data files and reports what would keep a bell from ringing or a value from
// reading back: missing files, keys that do not follow the time-key rule, parameter lines that
// do not parse, entries without parameters, library numbers the schedule uses but the library
// lacks, holiday days that are no month-day, enciphered values that do not decode, the zones
// and the entries' zones and volumes (RoutingCheck.h).
QList<DataProblem> checkDataFiles(const ProgramFolder& folder);

} // namespace lq
