#include "cli/Cli.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lingquanctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The program folder defaults to the folder of the installed window program, which is
    // installed beside this one (or one folder up in the build tree).
    QString dir = QCoreApplication::applicationDirPath();
    if (!QFileInfo::exists(dir + QStringLiteral("/lingquan")) &&
        QFileInfo::exists(dir + QStringLiteral("/../app/lingquan")))
        dir = QDir::cleanPath(dir + QStringLiteral("/../app"));
    QStringList args = app.arguments();
    args.removeFirst();
    const int rc = lq::cli::run(args, dir, out, err);
    out.flush();
    err.flush();
    return rc;
}
