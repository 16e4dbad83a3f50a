#include "cli/Runner.h"

#include "cli/Cli.h"
#include "health/core/Alarm.h"
#include "health/core/HealthCore.h"
#include "health/core/SoundMonitor.h"
#include "health/pulse/PulseSoundSource.h"
#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "playback/gst/GstMediaDevice.h"
#include "playback/outputs/OutputDevices.h"
#include "runtime/core/AlarmRinger.h"
#include "runtime/core/BellRuntime.h"
#include "schedule/core/DataFollower.h"
#include "schedule/core/Scheduler.h"
#include "system/core/InstanceGuard.h"
#include "system/core/InstanceHolder.h"
#include "system/core/QuitOnTermination.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace lq::cli {
namespace {

QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// SIGINT and SIGTERM end the run through the event loop, from the moment this exists; also a
// wait for the single-instance guard.
class Signals
{
public:
    bool setUp() const { return m_termination.isActive(); }
    bool stopped() const { return m_termination.requested(); }
    // Waits `ms` or until a signal comes (its exit() ends every running event loop).
    void wait(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        if (!stopped())
            loop.exec();
    }

private:
    QuitOnTermination m_termination;
};

} // namespace

int runSchedule(const ProgramFolder& folder, QTextStream& out, QTextStream& err)
{
    Signals sig;
    if (!sig.setUp()) {
        err << "lingquanctl: cannot set up signal handling\n";
        return kFailure;
    }
    LockFileInstanceGuard guard(QStringLiteral("CHIMELMP3play"));
    // Run by the user service, a refusal waits for the holder (the window program) to end,
    // trying each second: the service takes over as soon as the window closes, without a
    // restart every few seconds meanwhile. Run by hand, it is refused at once.
    const bool service = !qEnvironmentVariable(kServiceVariable).isEmpty();
    for (bool told = false; !guard.tryAcquire();) {
        if (!service) {
            err << "lingquanctl: the bell scheduler is already running\n";
            return kFailure;
        }
        if (!told) {
            err << "lingquanctl: the bell scheduler is already running; waiting for it to end\n";
            err.flush();
            told = true;
        }
        sig.wait(1000);
        if (sig.stopped())
            return kOk;
    }

    SystemClock clock;
    GstMediaDevice device{clock};
    {
        // The same bells as the window program's, journaled into the same journal, with the
        // pause and the clock and sound checks.
        BellRuntime bells(folder, clock, device, QStringLiteral("lingquanctl run"), nullptr,
                          {std::make_unique<health::PulseSoundSource>(), health::makeKernelClockSource(),
                           health::makeNtpSyncSource()},
                          [&clock](const OutputAddress& output) { return makeOutputDevice(clock, output); });
        Scheduler& scheduler = bells.scheduler();
        Player& player = bells.player();
        health::HealthCore& health = *bells.health();
        // The output chosen for the bells, or the default while it is gone.
        QObject::connect(&health.sound(), &health::SoundMonitor::stateChanged, &health,
                         [&] { device.setOutputDevice(health.sound().outputDevice()); });

        QDateTime planned;
        QObject::connect(&scheduler, &Scheduler::entryStarted,
                         [&](const QString& key, const QDateTime& due, const QDateTime& started) {
                             planned = due;
                             out << "start\t" << stamp(due) << '\t' << stamp(started) << '\t' << key << '\n';
                             out.flush();
                         });
        // The first track starts inside the due check, before it reports the start: print the
        // track line after the current event so the start line comes first.
        QObject::connect(&player, &Player::trackStarted, [&](const QString& path) {
            const QDateTime started = clock.now();
            QTimer::singleShot(0, [&out, &planned, started, path] {
                out << "track\t" << stamp(planned) << '\t' << stamp(started) << '\t' << path << '\n';
                out.flush();
            });
        });
        QObject::connect(&player, &Player::playbackFailed, [&](const QString& text) {
            err << "lingquanctl: " << text << '\n';
            err.flush();
        });
        // Without a window nobody saves through an editor, so the files are the way changes
        // arrive: the runtime follows them while ringing.
        QObject::connect(&bells.follower(), &DataFollower::fileUnreadable,
                         [&](const QString& path, const QString& reason) {
                             err << "lingquanctl: cannot read " << path << " (" << reason
                                 << "); ringing what was loaded\n";
                             err.flush();
                         });

        bells.loadData();
        // The console's test rings are played here, between the bells.
        if (QString why; !bells.listenForTestRings(&why)) {
            err << "lingquanctl: test rings from the web console are not answered: " << why << '\n';
            err.flush();
        }
        // The alarm's sound in the log as the bells are; a file that cannot be taken is said.
        QObject::connect(bells.alarm(), &AlarmRinger::ringingChanged, [&](bool ringing) {
            out << "alarm\t" << (ringing ? "started" : "stopped") << '\t' << stamp(clock.now()) << '\n';
            out.flush();
        });
        health.start();
        if (!health.alarm().error().isEmpty()) {
            err << "lingquanctl: " << health.alarm().error() << '\n';
            err.flush();
        }
        scheduler.setRunning(true);
        if (!sig.stopped())
            QCoreApplication::exec();
        scheduler.setRunning(false);
    } // journals the end
    device.close();
    return kOk;
}

} // namespace lq::cli
