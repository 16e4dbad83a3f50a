/*
 * Refuses any argument, then prints the given data folder made absolute and cleaned.
 */
#include "cli/Where.h"

#include "cli/Cli.h"

#include <QDir>

namespace lq::cli {

int whereCommand(const QStringList& args, const QString& dir, QTextStream& out, QTextStream& err)
{
    if (!args.isEmpty()) {
        err << "lingquanctl: unexpected argument: " << args.first() << " (see 'lingquanctl help')\n";
        return kUsage;
    }
    // A relative folder resolves against the working directory.
    out << QDir::cleanPath(QDir(dir).absolutePath()) << '\n';
    return kOk;
}

} // namespace lq::cli
