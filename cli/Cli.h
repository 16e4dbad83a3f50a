#pragma once

#include <QStringList>
#include <QTextStream>

namespace lq::cli {

// Exit codes of lingquanctl.
constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// Runs one command line (without the program name). Output meant for scripts goes to `out`,
// tab-separated; a failure is one line on `err`.
int run(const QStringList& args, const QString& defaultDir, QTextStream& out, QTextStream& err);

QString usageText();

} // namespace lq::cli
