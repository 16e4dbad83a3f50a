/*
 * Refuses sink names the sound server does not list, warns instead when there is no server, and
 * does nothing for an empty list.
 */
#include "cli/SinkCheck.h"

#include "cli/Command.h"

namespace lq::cli {

void checkSinksKnown(const health::SoundState& state, const QStringList& sinks, QTextStream& err)
{
    if (sinks.isEmpty())
        return;
    if (!state.server) {
        err << "warning: no sound server; not checked that it has " << sinks.join(QStringLiteral(", "))
            << '\n';
        return;
    }
    for (const QString& name : sinks) {
        // fail throws on the first unknown name, so later names go unchecked.
        if (!state.sink(name))
            fail(QStringLiteral("the sound server has no output %1 (lingquanctl output list shows them)")
                     .arg(name));
    }
}

} // namespace lq::cli
