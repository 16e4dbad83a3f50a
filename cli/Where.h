#pragma once

#include <QStringList>
#include <QTextStream>

namespace lq::cli {

// "lingquanctl where": prints the data folder this command line works on (the --dir folder,
// else LINGQUAN_DATA_DIR, else the program folder or the user's data folder), one line,
// absolute. The folder need not exist yet.
int whereCommand(const QStringList& args, const QString& dir, QTextStream& out, QTextStream& err);

} // namespace lq::cli
