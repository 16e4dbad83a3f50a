// Loads a TimeMusicList.ini of 1,000 and of 10,000 schedule entries into slTimeList (the due
// check's list) and into the schedule list view, and prints the times and their ratio
// (near 10 means the loading grows linearly with the number of entries).
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Scheduler.h"
#include "schedule/gui/ScheduleTab.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/FakeTrackPicker.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

using namespace lq;

namespace {

// measure() adds these 40 files first and then one folder, and it passes kLibraryFiles + 1 as the
// folder's number in the schedule.
constexpr int kLibraryFiles = 40;

// Both schedule sections for `count` entries, a mix of every play-day kind, files and folders.
QByteArray scheduleSections(int count, int folderNumber)
{
    QByteArray time = "[Time]\r\n";
    QByteArray params = "[" + lq::ScheduleFile::paramsSection().toLatin1() + "]\r\n";
    for (int i = 0; i < count; ++i) {
        // Keys are spread evenly over the day by integer division: with count 1000, i=1 gives 86 s
        // ("0:01:26"); with 10000, i=1 gives 8 s. Steps above one second keep every key distinct,
        // and 9999 * 86400 still fits in an int.
        const QByteArray key = timeKey(QTime(0, 0).addSecs(i * 86400 / count)).toLatin1();
        // Kinds 1, 2 and 3 get a parameter below, while kinds 0 and 4 leave it empty, so all five
        // kinds appear.
        const int kind = i % 5;
        // Entries at i = 0, 7, 14 and so on name the folder number instead of files.
        const bool folder = i % 7 == 0;
        QByteArray tracks;
        if (folder) {
            tracks = QByteArray::number(folderNumber);
        } else {
            // Each entry gets three library numbers in the range 1 to 40; for example, i = 2 gives
            // "3,16,29".
            for (int t = 0; t < 3; ++t)
                tracks += (t ? "," : "") + QByteArray::number(1 + (i + t * 13) % kLibraryFiles);
        }
        time += key + "=" + (i % 4 ? "1" : "0") + "," + (i % 3 ? "0" : "1") + "," + tracks + "\r\n";
        QByteArray param;
        switch (kind) {
        case 1:
            param = "1111100";
            break;
        case 2:
            // The value is 31 zeros with a single '1' at position i % 31; for example, i = 2 gives
            // a '1' at index 2.
            param = QByteArray(31, '0').replace(i % 31, 1, "1");
            break;
        case 3:
            param = "2024-05-01";
            break;
        default:
            break;
        }
        // The second field is "2" for folder entries and "1" for file entries, matching the choice
        // made for the time line above.
        params += key + "=" + QByteArray::number(1 + i % 3) + "," + (folder ? "2" : "1") + "," +
                  QByteArray::number(1 + i % 2) + "," + QByteArray::number(kind) + "," + param + ",\r\n";
    }
    // A blank line separates the two sections.
    return time + "\r\n" + params;
}

struct Figures
{
    double timeListMs;
    double viewMs;
    int loaded; // lines of slTimeList
    int rows;   // rows of the view
};

Figures measure(int count)
{
    // Each call uses a fresh folder, so the two sizes share no files.
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    {
        QFile f(folder.timeMusicList());
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the benchmark file");
        f.write(scheduleSections(count, kLibraryFiles + 1));
    }
    Library library(folder);
    QStringList paths;
    for (int i = 1; i <= kLibraryFiles; ++i)
        paths << QStringLiteral("/music/track%1.mp3").arg(i);
    library.addFiles(paths);
    library.addFolder(QStringLiteral("/music/Bells/"));

    test::FakeClock clock;
    test::FakeMediaDevice device;
    Player player(device);
    Holidays holidays(folder);
    Scheduler scheduler(clock, folder, player, holidays, library);
    test::ScriptedPrompter prompter;
    test::FakeTrackPicker picker;
    ScheduleTab tab(folder, clock, prompter, picker, library, scheduler);

    constexpr int kRuns = 5;
    double bestList = 1e300, bestView = 1e300;
    QElapsedTimer t;
    // Each run reloads both lists, and only the fastest of the five runs is kept for each, which
    // damps one-off stalls.
    for (int run = 0; run < kRuns; ++run) {
        t.start();
        scheduler.reloadTimeList();
        bestList = std::min(bestList, t.nsecsElapsed() / 1e6);
        t.start();
        tab.loadTimeList();
        // Events queued by the view load are handled inside the timed span, so they count toward
        // the view time.
        QCoreApplication::processEvents();
        bestView = std::min(bestView, t.nsecsElapsed() / 1e6);
    }
    const int loaded = scheduler.timeList().count();
    // If the view and slTimeList disagree, qFatal ends the program rather than printing ratios for
    // mismatched work.
    const int rows = tab.findChild<QTreeWidget*>(QStringLiteral("lvMusicTime"))->topLevelItemCount();
    if (rows != loaded)
        qFatal("the list view shows %d rows, slTimeList holds %d", rows, loaded);
    return {bestList, bestView, loaded, rows};
}

} // namespace

int main(int argc, char** argv)
{
    // A platform the caller has already set is kept; otherwise offscreen lets the widgets run
    // without a display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const Figures small = measure(1000);
    const Figures large = measure(10000);
    std::printf("schedule list load (best of 5 runs)\n");
    std::printf("%8s %8s %16s %16s\n", "in file", "loaded", "slTimeList ms", "list view ms");
    std::printf("%8d %8d %16.2f %16.2f\n", 1000, small.loaded, small.timeListMs, small.viewMs);
    std::printf("%8d %8d %16.2f %16.2f\n", 10000, large.loaded, large.timeListMs, large.viewMs);
    std::printf("ratio large / small: slTimeList %.2f, list view %.2f\n", large.timeListMs / small.timeListMs,
                large.viewMs / small.viewMs);
    // The time ratio is divided by the ratio of loaded entries, because fewer than 10,000 may
    // load; for example, if 9,000 load, the divisor is 9 rather than 10.
    const double rowRatio = double(large.loaded) / small.loaded;
    std::printf("ratio of loaded entries %.2f; time per entry, large / small: slTimeList %.2f, list "
                "view %.2f (near 1 = linear)\n",
                rowRatio, large.timeListMs / small.timeListMs / rowRatio,
                large.viewMs / small.viewMs / rowRatio);
    if (large.loaded < 10000)
        std::printf("note: the settings store lists at most 16384 bytes of key names per section, so only "
                    "%d of the 10,000 entries load\n",
                    large.loaded);
    return 0;
}
