#pragma once

#include <QStringList>
#include <QTextStream>

namespace lq::cli {

// The file name of the commands' module and the C entry point it exports, with which it runs a
// whole command line: int (const QStringList* args, const QString* defaultDir,
// QTextStream* out, QTextStream* err).
inline constexpr char kModuleEntry[] = "lingquanctl_commands_run";
using ModuleEntry = int (*)(const QStringList* args, const QString* defaultDir, QTextStream* out,
                            QTextStream* err);

// Where the executable looks for the module, first found wins: beside itself (the build tree,
// and Windows, where the DLL sits beside the .exe), then the installed folder relative to it.
QStringList moduleCandidates(const QString& programDir);

// Runs the command line in the module. Fails (one line, exit 1) when the module is missing or
// cannot be loaded.
int runInModule(const QStringList& args, const QString& defaultDir, QTextStream& out,
                QTextStream& err);

} // namespace lq::cli
