#include "cli/Runner.h"

#include "calendar/core/Holidays.h"
#include "cli/Cli.h"
#include "health/core/HealthCore.h"
#include "health/core/SoundMonitor.h"
#include "health/pulse/PulseSoundSource.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/RingRecorder.h"
#include "library/core/Library.h"
#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "playback/gst/GstMediaDevice.h"
#include "schedule/core/DataFollower.h"
#include "schedule/core/LookAhead.h"
#include "schedule/core/Scheduler.h"
#include "storage/files/DataFileWatcher.h"
#include "system/core/InstanceGuard.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace lq::cli {
namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // Only async-signal-safe work here: the event loop reads the pipe and quits.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

int runSchedule(const ProgramFolder& folder, QTextStream& out, QTextStream& err)
{
    LockFileInstanceGuard guard(QStringLiteral("CHIMELMP3play"));
    if (!guard.tryAcquire()) {
        err << "lingquanctl: the bell scheduler is already running\n";
        return kFailure;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        err << "lingquanctl: cannot set up signal handling\n";
        return kFailure;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    SystemClock clock;
    GstMediaDevice device{clock};
    Player player(device);
    Library library(folder);
    Holidays holidays(folder);
    Scheduler scheduler(clock, folder, player, holidays, library);
    LookAhead lookAhead(clock, scheduler, player, library, folder);
    // The same journal as the window program's, in the same folder.
    journal::Journal log(std::make_unique<journal::FileJournalWriter>(journal::journalPath(folder)));
    journal::RingRecorder recorder(log, clock, device, player);
    recorder.watch(scheduler, holidays, folder);
    // The pause, the clock and sound checks, as in the window program.
    health::HealthCore health(clock, folder, scheduler, log, std::make_unique<health::PulseSoundSource>(),
                              health::makeKernelClockSource(), health::makeNtpSyncSource());
    recorder.programStarted(health.startNote(QStringLiteral("lingquanctl run")));
    // The output chosen for the bells, or the default while it is gone.
    QObject::connect(&health.sound(), &health::SoundMonitor::stateChanged, &health,
                     [&] { device.setOutputDevice(health.sound().outputDevice()); });
    library.load();
    holidays.reload();
    scheduler.reloadTimeList();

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
    // arrive: follow them while ringing.
    storage::DataFileWatcher watcher({folder.timeMusicList(), folder.config(), folder.userDat()});
    DataFollower follower(watcher, folder, scheduler, library, holidays);
    QObject::connect(&follower, &DataFollower::fileUnreadable, [&](const QString& path, const QString& reason) {
        err << "lingquanctl: cannot read " << path << " (" << reason << "); ringing what was loaded\n";
        err.flush();
    });

    health.follow(follower);
    health.start();
    scheduler.setRunning(true);
    QCoreApplication::exec();
    scheduler.setRunning(false);
    recorder.programEnded();
    device.close();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return kOk;
}

} // namespace lq::cli
