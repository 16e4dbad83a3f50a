#pragma once

#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QStringList>
#include <QTextStream>

namespace lq::cli {

// status [--metrics]: one line per subject (ringer, next bell, last bell, failures today, clock,
// sound output, pause) after a verdict line; exit code after the monitoring plug-in convention:
// 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. --metrics prints the same in the text exposition
// format instead.
int statusCommand(QStringList args, const ProgramFolder& folder, const QDateTime& now, QTextStream& out,
                  QTextStream& err);

// pause [--until "yyyy-mm-dd H:mm:ss"] / resume: holds the bells back (until the moment, or until
// resumed); the running ringer follows Config.ini.
int pauseCommand(QStringList args, const ProgramFolder& folder, const QDateTime& now, QTextStream& out,
                 QTextStream& err);
int resumeCommand(QStringList args, const ProgramFolder& folder, QTextStream& out, QTextStream& err);

// output list: NAME, DESCRIPTION, default/chosen marks, muted or volume. output set NAME|default.
int outputCommand(QStringList args, const ProgramFolder& folder, QTextStream& out, QTextStream& err);

} // namespace lq::cli
