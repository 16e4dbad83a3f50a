#include "cli/CommandModule.h"

#include "cli/Command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace lq::cli {
namespace {

// Where the executable looks for the module, first found wins: beside itself (the build tree,
// and Windows, where the DLL sits beside the .exe), then the installed folder relative to it, so
// an unpacked or relocated installation finds its own.
QStringList moduleCandidates(const QString& programDir)
{
    const QString file = QStringLiteral(LQ_COMMANDS_MODULE_FILE);
    return {QDir::cleanPath(programDir + u'/' + file),
            QDir::cleanPath(programDir + QStringLiteral("/" LQ_COMMANDS_MODULE_DIR "/") + file)};
}

} // namespace

int runInModule(const QStringList& args, const QString& defaultDir, QTextStream& out,
                QTextStream& err)
{
    const QStringList candidates = moduleCandidates(QCoreApplication::applicationDirPath());
    QString path;
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        QStringList folders;
        for (const QString& candidate : candidates)
            folders << QDir::toNativeSeparators(QFileInfo(candidate).path());
        fail(QStringLiteral("cannot find %1 in %2; this command needs it")
                 .arg(QStringLiteral(LQ_COMMANDS_MODULE_FILE),
                      folders.join(QStringLiteral(" or "))));
    }
    // Kept loaded to the end: a command such as run or serve leaves threads and objects behind
    // until the process ends.
    QLibrary module(path);
    const auto entry = reinterpret_cast<ModuleEntry>(module.resolve(kModuleEntry));
    if (!entry)
        fail(QStringLiteral("cannot load %1: %2")
                 .arg(QDir::toNativeSeparators(path), module.errorString()));
    return entry(&args, &defaultDir, &out, &err);
}

} // namespace lq::cli
