/*
 * Parses one lingquanctl command line and runs the matching command. dispatch reads the leading
 * options, finds the command in this binary's table or passes the line on to `elsewhere`, then
 * checks the data folder. run turns a thrown Failure or Error into one line on `err` and an exit
 * code.
 */
#include "cli/Cli.h"

#include "cli/Command.h"
#include "cli/CommandUsage.h"
#include "platform/core/Error.h"

#include <QFileInfo>

namespace lq::cli {
namespace {

const Command* findCommand(const QString& name)
{
    for (const Command* command : commands())
        if (name == QLatin1String(command->name))
            return command;
    return nullptr;
}

int dispatch(const QStringList& words, const QString& defaultDir, QTextStream& out,
             QTextStream& err, Elsewhere elsewhere)
{
    Args args(words);
    QString dir = defaultDir;
    // Options count only before the command name. --help prints the usage and ends with kOk even
    // when more words follow; any other word starting with "--" is bad usage.
    while (!args.isEmpty() && args.rest().first().startsWith(u"--")) {
        const QString opt = args.take(QString());
        if (opt == u"--dir") {
            dir = args.take(QStringLiteral("folder after --dir"));
        } else if (opt == u"--help") {
            out << usageText();
            return kOk;
        } else {
            usageError(QStringLiteral("unknown option: %1").arg(opt));
        }
    }
    const QString name = args.take(QStringLiteral("command"));
    if (name == u"help") {
        out << usageText();
        return kOk;
    }
    // isCommand may know names that are absent from this binary's table. Such a name is handed to
    // `elsewhere` with the untouched words and the default folder, not the folder --dir chose
    // here.
    if (!isCommand(name))
        usageError(QStringLiteral("unknown command: %1").arg(name));
    const Command* command = findCommand(name);
    if (!command && elsewhere)
        return elsewhere(words, defaultDir, out, err);
    if (!command)
        usageError(QStringLiteral("unknown command: %1").arg(name));
    if (command->folder == Command::Folder::MustExist && !QFileInfo(dir).isDir())
        fail(QStringLiteral("no such folder: %1").arg(dir));
    // The clock is read once here, so every part of the command sees the same time.
    Context context{std::move(args), dir, QDateTime::currentDateTime(), out, err};
    return command->run(context);
}

} // namespace

int run(const QStringList& args, const QString& defaultDir, QTextStream& out, QTextStream& err,
        Elsewhere elsewhere)
{
    try {
        return dispatch(args, defaultDir, out, err, elsewhere);
    } catch (const Failure& f) {
        err << "lingquanctl: " << f.message;
        if (f.code == kUsage)
            err << " (see 'lingquanctl help')";
        err << '\n';
        return f.code;
    } catch (const Error& e) {
        err << "lingquanctl: " << e.message() << '\n';
        return kFailure;
    }
}

} // namespace lq::cli
