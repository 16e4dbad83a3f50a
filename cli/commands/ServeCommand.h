#pragma once

#include "storage/files/ProgramFolder.h"

#include <QStringList>
#include <QTextStream>

namespace lq::cli {

// `lingquanctl serve [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE] [--insecure-http]`:
// the web console on the data folder until SIGINT or SIGTERM. Without TLS it listens only on
// a loopback address unless --insecure-http is given.
int serveCommand(QStringList args, const ProgramFolder& folder, QTextStream& out, QTextStream& err);

} // namespace lq::cli
