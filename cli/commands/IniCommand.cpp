// ini get|set|delete|erase|keys|values: single keys and sections of any INI file in code page 936.
#include "cli/Command.h"
#include "storage/ini/IniStore.h"

#include <QFileInfo>

namespace lq::cli {
namespace {

// The file an argument names. A data file's bare name means the data folder's file, as every
// other command reads it (`--dir D ini set TimeMusicList.ini …` must not write a stray copy in
// the current folder); a path with a folder in it, "./TimeMusicList.ini" too, stays as given.
QString fileOf(const QString& arg, const QString& dir)
{
    const ProgramFolder folder(dir);
    for (const QString& dataFile : {folder.config(), folder.timeMusicList(), folder.userDat()})
        if (arg == QFileInfo(dataFile).fileName())
            return dataFile;
    return QFileInfo(arg).absoluteFilePath();
}

int run(Context& c)
{
    Args& args = c.args;
    const QString sub = args.take(QStringLiteral("ini command"));
    const QString file = fileOf(args.take(QStringLiteral("file")), c.dir);
    const QString section = args.take(QStringLiteral("section"));
    if (sub == u"get") {
        const QString key = args.take(QStringLiteral("key"));
        const QString def = args.isEmpty() ? QString() : args.take(QString());
        args.expectEnd();
        c.out << ini::readString(file, section, key, def) << '\n';
    } else if (sub == u"set") {
        const QString key = args.take(QStringLiteral("key"));
        const QString value = args.take(QStringLiteral("value"));
        args.expectEnd();
        if (!ini::writeString(file, section, key, value))
            fail(writeFailure(file));
    } else if (sub == u"delete") {
        const QString key = args.take(QStringLiteral("key"));
        args.expectEnd();
        if (!ini::deleteKey(file, section, key))
            fail(writeFailure(file));
    } else if (sub == u"erase") {
        args.expectEnd();
        if (!ini::eraseSection(file, section))
            fail(writeFailure(file));
    } else if (sub == u"keys") {
        args.expectEnd();
        for (const QString& k : ini::readSection(file, section))
            c.out << k << '\n';
    } else if (sub == u"values") {
        args.expectEnd();
        const NameValueList values = ini::readSectionValues(file, section);
        for (const QString& line : values.lines())
            c.out << line << '\n';
    } else {
        usageError(QStringLiteral("unknown ini command: %1").arg(sub));
    }
    return kOk;
}

} // namespace

const Command& iniCommand()
{
    static const Command command{"ini", Command::Folder::NotNeeded, &run};
    return command;
}

} // namespace lq::cli
