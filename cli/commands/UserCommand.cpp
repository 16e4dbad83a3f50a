// user add|list|remove|password: the accounts of user.dat that log in to the web console. A
// password is read from the terminal without echo (twice), or as one line from standard input.
#include "cli/Command.h"
#include "platform/core/Error.h"
#include "platform/core/FirstMessagePrompter.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/files/WriteLock.h"
#include "users/core/PasswordHash.h"
#include "users/core/UserAccounts.h"

#include <QRegularExpression>

#include <termios.h>
#include <unistd.h>

namespace lq::cli {

namespace {

// One line from the terminal with its echo off, or from standard input when that is no
// terminal (a script, a pipe).
std::optional<QString> readPassword(QTextStream& in, QTextStream& err, const QString& prompt)
{
    // Whether input is a terminal decides both the prompt and the echo handling.
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        err << prompt;
        err.flush();
        ::tcgetattr(STDIN_FILENO, &saved);
        // Only ECHO is cleared from a copy of the settings; all other terminal flags are left as
        // they were.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QString line;
    // A false result means input ended before a line arrived, which is reported as no password at
    // all.
    const bool ok = in.readLineInto(&line);
    // The saved settings are restored whether or not the read succeeded. A newline is printed
    // because the user's Enter was not echoed.
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err << '\n';
        err.flush();
    }
    if (!ok)
        return std::nullopt;
    return line;
}

// Asks twice on a terminal, once otherwise, so a script can pipe in a single line.
std::optional<QString> newPassword(QTextStream& in, QTextStream& err)
{
    const auto first = readPassword(in, err, QStringLiteral("Password: "));
    if (!first)
        return std::nullopt;
    if (::isatty(STDIN_FILENO)) {
        const auto again = readPassword(in, err, QStringLiteral("Password again: "));
        // End of input at the second prompt also counts as a mismatch here.
        if (!again || *again != *first) {
            err << "lingquanctl: the passwords differ\n";
            return std::nullopt;
        }
    }
    return first;
}

int add(QStringList args, const ProgramFolder& folder, QTextStream& in, QTextStream& out, QTextStream& err)
{
    if (args.isEmpty())
        usageError(QStringLiteral("user add needs a name"));
    UserDraft draft;
    draft.nameText = args.takeFirst();
    // New users default to group 1; --admin switches to group 0. The rights mask defaults to all
    // five rights off.
    draft.groupIndex = 1;
    QString mask = QStringLiteral("00000");
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        if (opt == u"--admin") {
            draft.groupIndex = 0;
        } else if (opt == u"--rights" && !args.isEmpty()) {
            mask = args.takeFirst();
            // Four characters still do: the alarm right is then not granted.
            static const QRegularExpression notABit(QStringLiteral("[^01]"));
            // Four or five characters of 0 or 1 are accepted; "1100" gives four ticks. A
            // "--rights" with no value after it falls through to the unknown-option branch.
            if (mask.size() < 4 || mask.size() > 5 || mask.contains(notABit))
                usageError(QStringLiteral(
                    "--rights takes 5 characters 0 or 1: schedule, library, settings, users, alarm"));
        } else {
            usageError(QStringLiteral("unknown option: %1").arg(opt));
        }
    }
    // Each character becomes one tick, in the order schedule, library, settings, users, alarm.
    for (QChar c : mask)
        draft.ticks.append(c == u'1');
    const auto typed = newPassword(in, err);
    if (!typed)
        fail(QStringLiteral("no password given"));
    // A line that is present but empty is refused separately from no line at all.
    if (typed->isEmpty())
        fail(QStringLiteral("the password must not be empty"));
    draft.password = *typed;
    // The write lock on user.dat is held until the save below returns.
    storage::WriteLock lock(folder.userDat());
    if (!lock.isHeld())
        fail(lock.error());
    FirstMessagePrompter refusal;
    // The prompter collects the first refusal message that save reports, and that message becomes
    // the failure text.
    if (!UserAccounts(folder).save(UserEditMode::Adding, draft, refusal))
        fail(refusal.message());
    // Prints the name as it was stored, after trimming.
    out << UserAccounts::trimName(draft.nameText) << '\n';
    return kOk;
}

int user(QStringList args, const ProgramFolder& folder, QTextStream& in, QTextStream& out, QTextStream& err)
{
    if (args.isEmpty())
        usageError(QStringLiteral("missing user command"));
    const QString sub = args.takeFirst();
    // A user.dat that cannot be read is no empty list of accounts.
    if (sub != u"add")
        requireReadable(folder.userDat());
    // An Error thrown by the account code becomes an ordinary failure carrying its message.
    try {
        if (sub == u"add")
            return add(args, folder, in, out, err);
        const UserAccounts users(folder);
        if (sub == u"list") {
            if (!args.isEmpty())
                usageError(QStringLiteral("unexpected argument: %1").arg(args.first()));
            // One line per account: name, group number and the first five rights characters.
            for (const UserRecord& u : users.list())
                out << u.name << '\t' << u.groupNumber << '\t' << u.rights.left(5) << '\n';
            return kOk;
        }
        if (sub == u"remove" || sub == u"password") {
            if (args.size() != 1)
                usageError(QStringLiteral("user %1 takes one name").arg(sub));
            // The lock is taken before the lookup, so the record is read and rewritten under one
            // hold.
            storage::WriteLock lock(folder.userDat());
            if (!lock.isHeld())
                fail(lock.error());
            auto record = users.find(args.first());
            if (!record)
                fail(QStringLiteral("no user %1").arg(args.first()));
            if (sub == u"remove") {
                users.remove(record->name);
                // Success of the removal is checked by looking the name up again afterwards.
                if (users.exists(record->name))
                    fail(QStringLiteral("cannot write %1").arg(folder.userDat()));
                return kOk;
            }
            const auto typed = newPassword(in, err);
            if (!typed || typed->isEmpty())
                fail(QStringLiteral("no password given"));
            // Only the hash is stored; the updated record text is written back encrypted under the
            // account's name.
            record->storedPassword = password::hash(*typed);
            ini::writeEncryptedString(folder.userDat(), UserAccounts::kSection, record->name,
                                      UserAccounts::recordText(*record));
            return kOk;
        }
    } catch (const Error& e) {
        fail(e.message());
    }
    // Reached only for a subcommand that matched no branch above.
    usageError(QStringLiteral("unknown user command: %1").arg(sub));
}

int run(Context& c)
{
    // Passwords are read from standard input through this stream.
    QTextStream in(stdin);
    return user(c.args.takeAll(), c.folder(), in, c.out, c.err);
}

} // namespace

const Command& userCommand()
{
    static const Command command{"user", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
