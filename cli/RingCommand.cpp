/*
 * Plays the schedule entry stored at one time of day now, as a test ring. The time is parsed and
 * turned into the entry's key, and the stored entry is looked up under it. A player on the
 * GStreamer device then runs the entry inside a local event loop, while a recorder journals the
 * ring. Each track start goes to `out` as a "track" line, and a playback failure goes to `err` and
 * makes the exit code a failure.
 */
#include "cli/Cli.h"
#include "cli/HistoryCommand.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/RingRecorder.h"
#include "journal/core/TestRing.h"
#include "library/core/Library.h"
#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "playback/gst/GstMediaDevice.h"
#include "schedule/core/ScheduleEntry.h"

#include <QEventLoop>

namespace lq::cli {

int ringCommand(QStringList args, const ProgramFolder& folder, QTextStream& out, QTextStream& err)
{
    // Exactly one argument is allowed; extra words are a usage error, not ignored.
    if (args.size() != 1) {
        err << "lingquanctl: ring takes one time of day (H:mm:ss) (see 'lingquanctl help')\n";
        return kUsage;
    }
    // The hour may drop its leading zero while minutes and seconds need two digits: "8:05:00"
    // parses, "8:5:00" does not.
    const QTime time = QTime::fromString(args.first(), QStringLiteral("H:mm:ss"));
    if (!time.isValid()) {
        err << "lingquanctl: not a time of day (H:mm:ss): " << args.first() << " (see 'lingquanctl help')\n";
        return kUsage;
    }
    const QString key = timeKey(time);
    const std::optional<DueEntry> entry = journal::storedEntry(folder, key);
    // A valid time with no stored entry is a failure (exit 1), not a usage error.
    if (!entry) {
        err << "lingquanctl: no entry at " << key << '\n';
        return kFailure;
    }

    SystemClock clock;
    Library library(folder);
    library.load();
    GstMediaDevice device{clock};
    Player player(device);
    // The journal takes ownership of the file writer through the unique_ptr.
    journal::Journal log(std::make_unique<journal::FileJournalWriter>(journal::journalPath(folder)));
    journal::RingRecorder recorder(log, clock, device, player);

    QEventLoop loop;
    int result = kOk;
    // Flushing each line lets a watching process see a track the moment it starts.
    QObject::connect(&player, &Player::trackStarted, [&](const QString& path) {
        out << "track\t" << path << '\n';
        out.flush();
    });
    QObject::connect(&player, &Player::finished, &loop, [&] { loop.quit(); });
    QObject::connect(&player, &Player::playbackFailed, &loop, [&](const QString& text) {
        err << "lingquanctl: " << text << '\n';
        result = kFailure;
        loop.quit();
    });

    recorder.beginTestRing(key);
    // On an empty folder the failure is journaled with its reason before the command returns.
    if (!player.loadDueEntry(*entry, library.musicLib())) {
        log.record({clock.now(),
                    journal::event::kFailed,
                    key,
                    std::nullopt,
                    {},
                    QStringLiteral("test: empty folder")});
        err << "lingquanctl: the entry's folder holds no file to play\n";
        return kFailure;
    }
    // A repeat count of zero or less is not an error: the command succeeds and nothing plays.
    if (entry->repeatCount <= 0)
        return kOk; // no passes: nothing to play
    player.startCycle();
    // The loop is entered only while the player's cycle timer is active, so it is not waited on
    // when the cycle did not keep running.
    if (player.isCycleTimerActive())
        loop.exec();
    // The device is closed once the loop has ended, whether playback finished or failed.
    device.close();
    return result;
}

} // namespace lq::cli
