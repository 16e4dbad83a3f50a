#include "cli/commands/HealthCommands.h"

#include "health/core/ClockSources.h"
#include "health/core/Sntp.h"
#include "health/core/StatusProbe.h"
#include "health/pulse/PulseSoundSource.h"
#include "system/core/InstanceGuard.h"

namespace lq::cli {

int statusCommand(QStringList args, const ProgramFolder& folder, const QDateTime& now, QTextStream& out,
                  QTextStream& err)
{
    bool metrics = false;
    for (const QString& a : args) {
        if (a == u"--metrics") {
            metrics = true;
        } else {
            err << "lingquanctl: unexpected argument: " << a << " (see 'lingquanctl help')\n";
            return int(health::Level::Unknown);
        }
    }
    health::AdjtimexClockSource kernel;
    health::TimedatedSource ntp;
    health::PulseSoundSource sound;
    // Only a server the user named is asked.
    health::SntpOffsetSource sntp;
    sntp.setServer(health::readTimeServer(folder.config()));
    health::StatusSources sources;
    sources.lockFilePath = LockFileInstanceGuard::defaultLockFilePath(QStringLiteral("CHIMELMP3play"));
    sources.kernel = &kernel;
    sources.ntp = &ntp;
    sources.sound = &sound;
    sources.offset = &sntp;
    const health::StatusInput in = health::gatherStatus(folder, now, sources);
    const health::StatusReport report = health::evaluateStatus(in);
    if (metrics)
        out << health::metricsText(in, report);
    else
        out << report.lines.join(u'\n') << '\n';
    return int(report.level);
}

} // namespace lq::cli
