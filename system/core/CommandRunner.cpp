/*
 * Hands a program and its arguments to QProcess::startDetached and reports whether it started.
 */
#include "system/core/CommandRunner.h"

#include <QProcess>

namespace lq {

bool ProcessCommandRunner::startDetached(const QString& program, const QStringList& args)
{
    return QProcess::startDetached(program, args);
}

} // namespace lq
