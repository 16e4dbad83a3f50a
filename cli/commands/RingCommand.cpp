// ring TIME [--timetable NAME]: plays the entry stored at that time of day now (in the timetable
// today rings, or the one named), with its passes and order, and journals it as a test. Prints
// one line per track; exit code 1 when it cannot be played.
#include "calendar/core/Holidays.h"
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
#include "playback/outputs/OutputDevices.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/SchoolYear.h"
#include "schedule/core/Timetables.h"

#include <QEventLoop>

namespace lq::cli {
namespace {

int run(Context& c)
{
    QStringList words = c.args.takeAll();
    QString timetable;
    if (const qsizetype at = words.indexOf(QStringLiteral("--timetable")); at >= 0) {
        if (at + 1 >= words.size())
            usageError(QStringLiteral("missing timetable name"));
        timetable = words.at(at + 1);
        words.remove(at, 2);
    }
    if (words.size() != 1)
        usageError(QStringLiteral("ring takes one time of day (H:mm:ss)"));
    const QString text = words.first();
    const QTime time = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        usageError(QStringLiteral("not a time of day (H:mm:ss): %1").arg(text));
    const ProgramFolder folder = c.folder();
    requireReadable(folder.timeMusicList());
    const QString key = timeKey(time);
    SystemClock clock;
    const SchoolYear year = SchoolYear::load(folder);
    // Named on the journal's line only where there are timetables to tell apart.
    const bool named = !timetable.isEmpty() || !year.isEmpty();
    if (timetable.isEmpty()) {
        Holidays holidays(folder);
        holidays.reload();
        timetable = year.plan(holidays.list(), clock.now().date()).timetable;
    } else if (!Timetables(folder).exists(timetable)) {
        fail(QStringLiteral("no timetable %1").arg(timetable));
    }
    const std::optional<DueEntry> entry = journal::storedEntry(folder, key, timetable);
    if (!entry)
        fail(QStringLiteral("no entry at %1 in %2").arg(key, timetable));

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

    recorder.beginTestRing(key, named ? timetable : QString());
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
    static const Command command{"ring", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
