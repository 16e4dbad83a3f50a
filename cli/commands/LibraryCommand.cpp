// library list|add|remove|clear|prune: the audio library in TimeMusicList.ini and user.dat.
#include "cli/Command.h"
#include "library/core/Library.h"
#include "platform/core/Error.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"

#include <QFileInfo>

namespace lq::cli {
namespace {

void list(Args& args, Library& library, QTextStream& out)
{
    args.expectEnd();
    for (const Library::Row& row : library.rows()) {
        const QString kind = !row.normal()            ? QStringLiteral("missing")
                             : isFolderPath(row.path) ? QStringLiteral("folder")
                                                      : QStringLiteral("file");
        out << row.number << '\t' << kind << '\t' << row.path << '\n';
    }
}

void add(Args& args, Library& library, QTextStream& out)
{
    if (args.isEmpty())
        usageError(QStringLiteral("library add needs at least one path"));
    QStringList files;
    for (const QString& arg : args.takeAll()) {
        const QString path = QFileInfo(arg).absoluteFilePath();
        if (QString why = unstorablePath(path); !why.isEmpty())
            fail(why);
        const ValueCipher cipher;
        // Enciphered, a path grows by a third; past the readers' cut it would read back
        // cut and never play.
        if (cipher.encipherText(path).toLatin1().size() > ini::kMaxValueBytes)
            fail(QStringLiteral("path too long to store (at most about %1 bytes): %2")
                     .arg(ini::kMaxValueBytes / 4 * 3)
                     .arg(path));
        files << path;
    }
    QList<LibraryEntry> added;
    try {
        added = library.addPaths(files);
    } catch (const Error& e) {
        fail(library.lastError().isEmpty() ? e.message() : e.message() + QStringLiteral(": ") + library.lastError());
    }
    // Only this call's numbers: a script schedules what it reads here, and what another writer
    // added at the same time is not its file.
    for (const LibraryEntry& entry : added)
        out << entry.number << '\t' << entry.path << '\n';
}

// The count in user.dat follows each removal. When it cannot be stored the removal still
// stands, so the exit code stays 0 and the count is a warning (`check` finds it off).
void warnOfCount(const Library& library, QTextStream& err)
{
    if (!library.countError().isEmpty())
        err << "lingquanctl: warning: the library count was not stored: " << library.countError() << '\n';
}

void remove(Args& args, Library& library, const ProgramFolder& folder, QTextStream& err)
{
    if (args.isEmpty())
        usageError(QStringLiteral("library remove needs at least one number"));
    for (const QString& n : args.takeAll()) {
        if (!library.musicLib().contains(n) &&
            !ini::readSection(folder.timeMusicList(), QStringLiteral("Music")).contains(n))
            fail(QStringLiteral("no library entry %1").arg(n));
        if (!library.remove(n))
            fail(writeFailure(folder.timeMusicList()));
    }
    warnOfCount(library, err);
}

void clear(Args& args, Library& library, const ProgramFolder& folder, QTextStream& err)
{
    args.expectEnd();
    if (!library.clear())
        fail(writeFailure(folder.timeMusicList()));
    warnOfCount(library, err);
}

void prune(Args& args, Library& library, const ProgramFolder& folder, QTextStream& out, QTextStream& err)
{
    args.expectEnd();
    QStringList missing;
    for (const Library::Row& row : library.rows())
        if (!row.normal())
            missing << row.number;
    if (!library.removeAbnormal())
        fail(writeFailure(folder.timeMusicList()));
    for (const QString& n : missing)
        out << n << '\n';
    warnOfCount(library, err);
}

int run(Context& c)
{
    const QString sub = c.args.take(QStringLiteral("library command"));
    const ProgramFolder folder = c.folder();
    requireReadable(folder.timeMusicList());
    Library library(folder);
    library.setCountFailureRaises(false);
    library.load();
    if (sub == u"list")
        list(c.args, library, c.out);
    else if (sub == u"add")
        add(c.args, library, c.out);
    else if (sub == u"remove")
        remove(c.args, library, folder, c.err);
    else if (sub == u"clear")
        clear(c.args, library, folder, c.err);
    else if (sub == u"prune")
        prune(c.args, library, folder, c.out, c.err);
    else
        usageError(QStringLiteral("unknown library command: %1").arg(sub));
    return kOk;
}

} // namespace

const Command& libraryCommand()
{
    static const Command command{"library", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
