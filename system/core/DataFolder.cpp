#include "system/core/DataFolder.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace lq {

namespace {

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

} // namespace

bool isSystemProgramFolder(const QString& folder)
{
    // Files written here would belong to no package and be shared by every user of the
    // machine; root can write here, so writability alone does not tell.
    static const QStringList kSystem = {
        QStringLiteral("/bin"),           QStringLiteral("/sbin"),
        QStringLiteral("/usr/bin"),       QStringLiteral("/usr/sbin"),
        QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/local/sbin"),
        QStringLiteral("/usr/games"),     QStringLiteral("/usr/local/games"),
    };
    return kSystem.contains(cleanAbsolute(folder));
}

DataFolderChoice chooseDataFolder(const DataFolderInputs& in)
{
    if (!in.option.isEmpty())
        return {cleanAbsolute(in.option), DataFolderSource::Option};
    if (!in.environment.isEmpty())
        return {cleanAbsolute(in.environment), DataFolderSource::Environment};
    const QString program = cleanAbsolute(in.programFolder);
    if (!in.programFolder.isEmpty() && !isSystemProgramFolder(program)) {
        if (in.writable && in.writable(program))
            return {program, DataFolderSource::ProgramFolder};
        // The schedule the program folder already holds rings from there, read-only, rather than
        // an empty folder elsewhere leaving every bell silent.
        if (in.holdsDataFiles && in.holdsDataFiles(program))
            return {program, DataFolderSource::ProgramFolder, true};
    }
    return {cleanAbsolute(in.userDataFolder), DataFolderSource::UserData};
}

QString userDataFolder()
{
    // As QStandardPaths' data location, spelt out: relative values are to be ignored, as the
    // base directory rules say, and the folder name is fixed, whatever each program calls
    // itself (the window program's application name is its Chinese title).
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return cleanAbsolute(base + QStringLiteral("/lingquan"));
}

bool isWritableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return false;
#ifdef Q_OS_UNIX
    // access() asks the kernel, which knows about read-only mounts and immutable folders
    // also for root; the mode bits alone do not.
    return ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) == 0;
#else
    return info.isWritable();
#endif
}

bool holdsReadableDataFiles(const QString& folder)
{
    for (const char* name : {"Config.ini", "TimeMusicList.ini", "user.dat"}) {
        const QFileInfo info(QDir(folder).filePath(QString::fromLatin1(name)));
        if (info.isFile() && info.isReadable())
            return true;
    }
    return false;
}

DataFolderChoice dataFolderFor(const QString& programFolder, const QString& option)
{
    DataFolderInputs in;
    in.option = option;
    in.environment = qEnvironmentVariable(kDataDirVariable);
    in.programFolder = programFolder;
    in.userDataFolder = userDataFolder();
    in.writable = isWritableFolder;
    in.holdsDataFiles = holdsReadableDataFiles;
    return chooseDataFolder(in);
}

} // namespace lq
