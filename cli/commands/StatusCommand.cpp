// status [--metrics]: one line per subject (ringer, next bell, last bell, failures today, clock,
// sound output, the zones' sinks, Snapcast outputs, pause) after a verdict line; exit code after
// the monitoring plug-in convention: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. --metrics prints the
// same in the text exposition format instead.
#include "cli/Command.h"

#include "health/core/ClockSources.h"
#include "health/core/Sntp.h"
#include "health/core/StatusProbe.h"
#include "health/pulse/PulseSoundSource.h"
#include "health/snapcast/ServerSnapcastSource.h"
#include "system/core/InstanceGuard.h"

#include <QFileInfo>
#include <QThread>

namespace lq::cli {
namespace {

int run(Context& c)
{
    bool metrics = false;
    for (const QString& a : c.args.takeAll()) {
        if (a != u"--metrics")
            throw Failure{int(health::Level::Unknown), QStringLiteral("unexpected argument: %1").arg(a)};
        metrics = true;
    }
    // A monitoring system asks status: its answer is a verdict even without a data folder.
    if (!QFileInfo(c.dir).isDir()) {
        c.out << "LINGQUAN UNKNOWN - no such folder: " << c.dir << '\n';
        return int(health::Level::Unknown);
    }
    const ProgramFolder folder = c.folder();
    health::AdjtimexClockSource kernel;
    health::TimedatedSource ntp;
    health::PulseSoundSource sound;
    health::ServerSnapcastSource snapcast;
    // Only a server the user named is asked.
    health::SntpOffsetSource sntp;
    sntp.setServer(health::readTimeServer(folder.config()));
    health::StatusSources sources;
    sources.lockFilePath = LockFileInstanceGuard::defaultLockFilePath(QStringLiteral("CHIMELMP3play"));
    sources.kernel = &kernel;
    sources.ntp = &ntp;
    sources.sound = &sound;
    sources.snapcast = &snapcast;
    sources.offset = &sntp;
    sources.wait = [](int ms) { QThread::msleep(ulong(ms)); };
    const health::StatusInput in = health::gatherStatus(folder, c.now, sources);
    const health::StatusReport report = health::evaluateStatus(in);
    if (metrics)
        c.out << health::metricsText(in, report);
    else
        c.out << report.lines.join(u'\n') << '\n';
    return int(report.level);
}

} // namespace

const Command& statusCommand()
{
    static const Command command{"status", Command::Folder::NotNeeded, &run};
    return command;
}

} // namespace lq::cli
