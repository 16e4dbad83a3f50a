// ring TIME: plays the entry stored at that time of day now, with its passes and order, and
// journals it as a test. Prints one line per track; exit code 1 when it cannot be played.
#include "cli/Command.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/RingRecorder.h"
#include "journal/core/TestRing.h"
#include "library/core/Library.h"
#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "playback/core/ZonedDevice.h"
#include "playback/core/Zones.h"
#include "playback/gst/GstMediaDevice.h"
#include "playback/gst/OutputDevices.h"
#include "schedule/core/ScheduleEntry.h"

#include <QEventLoop>

namespace lq::cli {
namespace {

int run(Context& c)
{
    if (c.args.size() != 1)
        usageError(QStringLiteral("ring takes one time of day (H:mm:ss)"));
    const QString text = c.args.take(QString());
    const QTime time = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        usageError(QStringLiteral("not a time of day (H:mm:ss): %1").arg(text));
    const ProgramFolder folder = c.folder();
    requireReadable(folder.timeMusicList());
    const QString key = timeKey(time);
    const std::optional<DueEntry> entry = journal::storedEntry(folder, key);
    if (!entry)
        fail(QStringLiteral("no entry at %1").arg(key));

    SystemClock clock;
    Library library(folder);
    library.load();
    GstMediaDevice single{clock};
    // In the entry's zones, as the bell rings.
    const QString config = folder.config();
    ZonedDevice device(
        single, [&clock](const OutputAddress& output) { return makeOutputDevice(clock, output); },
        [config](const QStringList& zones, QString* error) { return zoneOutputs(config, zones, error); });
    Player player(device);
    journal::Journal log(std::make_unique<journal::FileJournalWriter>(journal::journalPath(folder)));
    journal::RingRecorder recorder(log, clock, device, player);

    QEventLoop loop;
    QString failure;
    QObject::connect(&player, &Player::trackStarted, [&](const QString& path) {
        c.out << "track\t" << path << '\n';
        c.out.flush();
    });
    QObject::connect(&player, &Player::finished, &loop, [&] { loop.quit(); });
    QObject::connect(&player, &Player::playbackFailed, &loop, [&](const QString& why) {
        failure = why;
        loop.quit();
    });

    recorder.beginTestRing(key);
    if (!player.loadDueEntry(*entry, library.musicLib())) {
        recorder.testRingFolderEmpty();
        fail(QStringLiteral("the entry's folder holds no file to play"));
    }
    if (entry->repeatCount <= 0)
        return kOk; // no passes: nothing to play
    player.startCycle();
    if (player.isCycleTimerActive())
        loop.exec();
    device.close();
    if (!failure.isNull())
        fail(failure);
    return kOk;
}

} // namespace

const Command& ringCommand()
{
    static const Command command{"ring",
                                 "  ring TIME                    play the entry at TIME (H:mm:ss) now, as a test\n",
                                 Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
