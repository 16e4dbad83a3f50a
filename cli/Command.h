#pragma once

#include "cli/Cli.h"
#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QStringList>
#include <QTextStream>
#include <QTime>

namespace lq::cli {

// The one way a command fails: thrown anywhere below run(), it ends the command line with its
// exit code and its message as one line on stderr (bad usage adds the pointer to the help).
// A command that finishes and merely has a verdict (check found problems, history saw a late
// bell) returns kFailure instead and prints nothing on stderr.
struct Failure
{
    int code = kFailure;
    QString message;
};

[[noreturn]] void fail(const QString& message);
[[noreturn]] void usageError(const QString& message);

// "cannot write FILE: why", the store's reason for its last refused write when it gave one.
QString writeFailure(const QString& file);

// The words after the command's name, taken from the front.
class Args
{
public:
    explicit Args(QStringList words) : m_words(std::move(words)) {}

    bool isEmpty() const { return m_words.isEmpty(); }
    int size() const { return int(m_words.size()); }
    const QStringList& rest() const { return m_words; }
    // The next word; bad usage "missing WHAT" when there is none.
    QString take(const QString& what);
    // Bad usage "unexpected argument: …" unless every word was taken.
    void expectEnd() const;
    // Takes all words left.
    QStringList takeAll();

private:
    QStringList m_words;
};

// A data file about to be read: a missing one is an empty file, but one that is there and
// cannot be read (a folder or a pipe in its place, no permission, a data folder that cannot
// be looked into) fails with the reason. The store reads such a file as empty, which would
// pass for an empty schedule.
void requireReadable(const QString& file);

// H:mm:ss, HH:mm:ss, H:mm or HH:mm; bad usage otherwise.
QTime parseTimeArg(const QString& text);

// What a command gets: its words, the data folder chosen, the clock's reading at the start and
// the two streams (scripts read `out`; `err` takes warnings).
struct Context
{
    Args args;
    QString dir;
    QDateTime now;
    QTextStream& out;
    QTextStream& err;

    // The data folder; only for commands whose table entry says they need one, which the
    // dispatch has checked exists.
    ProgramFolder folder() const { return ProgramFolder(dir); }
};

// One command of lingquanctl: its name (the first word) and what it does; its lines in
// `lingquanctl help` are in cli/CommandUsage.cpp. run() returns the exit code of a command that
// finished, and throws Failure for one that could not.
struct Command
{
    enum class Folder { NotNeeded, MustExist };

    const char* name;
    Folder folder;
    int (*run)(Context& context);
};

// The commands this binary runs itself: every one in the commands' module (cli/Commands.cpp),
// the few that must start fast in the executable (cli/LightCommands.cpp).
const QList<const Command*>& commands();

} // namespace lq::cli
