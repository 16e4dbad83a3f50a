#pragma once

#include <QStringList>
#include <QTextStream>

namespace lq::cli {

// The C entry point the commands' module exports, with which it runs a whole command line (the
// module's file name and folder are given by cli/CMakeLists.txt).
inline constexpr char kModuleEntry[] = "lingquanctl_commands_run";
using ModuleEntry = int (*)(const QStringList* args, const QString* defaultDir, QTextStream* out,
                            QTextStream* err);

// Runs the command line in the module. Fails (one line, exit 1) when the module is missing or
// cannot be loaded.
int runInModule(const QStringList& args, const QString& defaultDir, QTextStream& out,
                QTextStream& err);

} // namespace lq::cli
