#pragma once

#include "storage/files/ProgramFolder.h"

#include <QStringList>
#include <QTextStream>

namespace lq::cli {

// `lingquanctl user add NAME [--admin] [--rights MASK]`, `user list`, `user remove NAME`,
// `user password NAME`: the accounts of user.dat that log in to the web console. A password
// is read from the terminal without echo (twice), or as one line from standard input.
int userCommand(QStringList args, const ProgramFolder& folder, QTextStream& in, QTextStream& out, QTextStream& err);

} // namespace lq::cli
