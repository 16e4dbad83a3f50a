#include "cli/Cli.h"
#include "cli/CommandModule.h"
#include "system/core/DataFolder.h"
#include "system/core/InstanceHolder.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Recorded beside the single-instance lock: the window program names the service holding it.
    QCoreApplication::setApplicationName(
        lq::companionHolderName(qEnvironmentVariable(lq::kServiceVariable)));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The data folder follows the window program's rule, applied to the folder of the installed
    // window program, which is installed beside this one (or one folder up in the build tree).
    QString programDir = QCoreApplication::applicationDirPath();
    if (!QFileInfo::exists(programDir + QStringLiteral("/lingquan")) &&
        QFileInfo::exists(programDir + QStringLiteral("/../app/lingquan")))
        programDir = QDir::cleanPath(programDir + QStringLiteral("/../app"));
    const lq::DataFolderChoice data = lq::dataFolderFor(programDir);
    QStringList args = app.arguments();
    args.removeFirst();
    // A fresh user's data folder is made here, as the window program makes it. A folder that is
    // named (--dir or LINGQUAN_DATA_DIR) must exist already: a typo in a unit's environment
    // would otherwise ring an empty schedule from a new empty folder, silently.
    if (data.source == lq::DataFolderSource::UserData && !args.contains(QStringLiteral("--dir")))
        QDir().mkpath(data.path);
    // The alarm's commands run here; every other one in the commands' module, loaded for it.
    const int rc = lq::cli::run(args, data.path, out, err, &lq::cli::runInModule);
    out.flush();
    err.flush();
    return rc;
}
