#pragma once

#include <QStringList>
#include <QTextStream>

namespace lq::cli {

// Exit codes of lingquanctl.
constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// Runs a command line whose command is not among this binary's own: the executable hands it to
// the commands' module with the same words.
using Elsewhere = int (*)(const QStringList& args, const QString& defaultDir, QTextStream& out,
                          QTextStream& err);

// Runs one command line (without the program name). Output meant for scripts goes to `out`,
// tab-separated; a failure is one line on `err`. A command this binary does not hold goes to
// `elsewhere`, with every word as given.
int run(const QStringList& args, const QString& defaultDir, QTextStream& out, QTextStream& err,
        Elsewhere elsewhere = nullptr);

QString usageText();

} // namespace lq::cli
