#include "cli/Cli.h"

#include "cli/Command.h"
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

int dispatch(Args args, const QString& defaultDir, QTextStream& out, QTextStream& err)
{
    QString dir = defaultDir;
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
    const Command* command = findCommand(name);
    if (!command)
        usageError(QStringLiteral("unknown command: %1").arg(name));
    if (command->folder == Command::Folder::MustExist && !QFileInfo(dir).isDir())
        fail(QStringLiteral("no such folder: %1").arg(dir));
    Context context{std::move(args), dir, QDateTime::currentDateTime(), out, err};
    return command->run(context);
}

} // namespace

QString usageText()
{
    QString text = QStringLiteral(
        "usage: lingquanctl [--dir DIR] COMMAND ...\n"
        "\n"
        "DIR is the data folder holding Config.ini, TimeMusicList.ini and user.dat. Without\n"
        "--dir: $LINGQUAN_DATA_DIR, else the folder of the installed lingquan when it is\n"
        "writable, else ~/.local/share/lingquan. Output is tab-separated UTF-8.\n"
        "\n");
    for (const Command* command : commands())
        text += QString::fromUtf8(command->usage);
    text += QStringLiteral("\nExit codes: 0 success, 1 failure, 2 bad usage.\n");
    return text;
}

int run(const QStringList& args, const QString& defaultDir, QTextStream& out, QTextStream& err)
{
    try {
        return dispatch(Args(args), defaultDir, out, err);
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
