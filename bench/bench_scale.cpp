// Large data files: a schedule of one entry per second of the day (86,400) and a library of
// 100,000 items. Prints the time of loading the library, the data check, the next starts, the
// window program's start (composition and data load, with fake devices), and the companion's
// `check`, `schedule list` and `next --count 10` as processes. Then the cost of one locked
// write (library add) into that file: p50 and p99 over repeated writes.
#include "app/Composition.h"
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "schedule/core/DataCheck.h"
#include "schedule/core/Planner.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "system/core/Autostart.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace lq;

namespace {

constexpr int kEntries = 86400;
constexpr int kItems = 100000;

void writeData(const ProgramFolder& folder)
{
    const ValueCipher cipher;
    QByteArray tml;
    tml.reserve(16 * 1024 * 1024);
    tml += "[Music]\r\n";
    for (int i = 1; i <= kItems; ++i)
        tml += QByteArray::number(i) + '=' +
               cipher.encipherText(QStringLiteral("/srv/bells/track%1.mp3").arg(i)).toLatin1() + "\r\n";
    tml += "[Time]\r\n";
    QByteArray params = "[TimeParams]\r\n";
    for (int s = 0; s < kEntries; ++s) {
        const QByteArray key = QTime(0, 0).addSecs(s).toString(QStringLiteral("H:mm:ss")).toLatin1();
        tml += key + "=1,0," + QByteArray::number(s % kItems + 1) + "\r\n";
        params += key + (s % 3 == 0 ? "=1,1,1,1,1111100,\r\n" : "=1,1,1,0,,\r\n");
    }
    tml += params;
    QFile f(folder.timeMusicList());
    if (!f.open(QIODevice::WriteOnly) || f.write(tml) != tml.size())
        qFatal("cannot write the schedule");
    f.close();
    QFile c(folder.config());
    if (!c.open(QIODevice::WriteOnly) || c.write("[base]\r\nShotdown=0\r\nAutoStart=0\r\n") < 0)
        qFatal("cannot write Config.ini");
    std::printf("TimeMusicList.ini: %.1f MB, %d library items, %d schedule entries\n", tml.size() / 1048576.0,
                kItems, kEntries);
}

template <typename F>
double timeMs(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

double runCtl(const QString& ctl, const QString& dir, const QStringList& args, int* lines = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(ctl, QStringList{QStringLiteral("--dir"), dir} + args);
    if (!p.waitForFinished(300000))
        qFatal("lingquanctl did not finish");
    const double ms = t.nsecsElapsed() / 1e6;
    if (lines)
        *lines = int(p.readAllStandardOutput().count('\n'));
    return ms;
}

// The window program's start in a process of its own, as a user starts it: nothing of the
// data files is parsed yet.
double composeAndLoad(const QString& dataDir, QTemporaryDir& scratch)
{
    const ProgramFolder folder(dataDir);
    test::FakeClock clock(QDateTime(QDate(2024, 5, 6), QTime(12, 0)));
    test::ScriptedPrompter prompter;
    test::FakeFileChooser chooser;
    test::FakeMediaDevice device;
    test::FakeCommandRunner runner;
    XdgAutostart autostart(scratch.filePath(QStringLiteral("autostart")));
    std::unique_ptr<Composition> window;
    const double ms = timeMs([&] {
        window = std::make_unique<Composition>(
            PlatformServices{folder, clock, prompter, chooser, device, runner, autostart, scratch.filePath("lingquan")});
        window->loadAllData();
    });
    if (!prompter.shown.isEmpty())
        std::fprintf(stderr, "  (the start showed %lld prompts)\n", qint64(prompter.shown.size()));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--window-start") {
        QTemporaryDir scratch;
        std::printf("%.1f\n", composeAndLoad(QString::fromLocal8Bit(argv[2]), scratch));
        return 0;
    }
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    writeData(folder);
    if (argc > 1 && QByteArray(argv[1]) == "--keep") {
        // The data folder stays, for profiling the companion on it.
        dir.setAutoRemove(false);
        std::printf("data folder: %s\n", qPrintable(dir.path()));
        return 0;
    }
    // Let the file's times age past the store's freshness margin, as at a real start.
    QThread::msleep(2200);

    Library library(folder);
    std::printf("library load (window and companion):   %8.1f ms\n", timeMs([&] { library.load(); }));
    QList<DataProblem> problems;
    std::printf("data check, in process:                %8.1f ms (%lld problems)\n",
                timeMs([&] { problems = checkDataFiles(folder); }), qint64(problems.size()));
    Holidays holidays(folder);
    holidays.reload();
    QList<PlannedStart> starts;
    const QDateTime from(QDate(2024, 5, 6), QTime(12, 0));
    std::printf("next 10 starts, in process:            %8.1f ms\n", timeMs([&] {
                    const NameValueList times = ini::readSectionValues(folder.timeMusicList(), QStringLiteral("Time"));
                    starts = nextStarts(times, folder.timeMusicList(), holidays, library.musicLib(), from, 10);
                }));
    std::printf("next 100000 starts, in process:        %8.1f ms\n", timeMs([&] {
                    const NameValueList times = ini::readSectionValues(folder.timeMusicList(), QStringLiteral("Time"));
                    starts = nextStarts(times, folder.timeMusicList(), holidays, library.musicLib(), from, 100000);
                }));

    {
        // Here the file is parsed already, by the reads above; the next figure starts cold.
        QTemporaryDir scratch;
        std::printf("window start, in process (warm):       %8.1f ms\n", composeAndLoad(dir.path(), scratch));
    }
    {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window-start"), dir.path()});
        if (!p.waitForFinished(300000))
            qFatal("the window start did not finish");
        std::printf("window start, fresh process (cold):    %8.1f ms\n",
                    QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble());
    }

    const QString ctl = QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/lingquanctl");
    if (QFile::exists(ctl)) {
        int lines = 0;
        std::printf("lingquanctl check:                     %8.1f ms\n", runCtl(ctl, dir.path(), {"check"}, &lines));
        std::printf("lingquanctl schedule list:             %8.1f ms", runCtl(ctl, dir.path(), {"schedule", "list"}, &lines));
        std::printf(" (%d lines)\n", lines);
        std::printf("lingquanctl next --count 10:           %8.1f ms\n",
                    runCtl(ctl, dir.path(), {"next", "--count", "10"}, &lines));
        std::printf("lingquanctl next --count 100000:       %8.1f ms", runCtl(ctl, dir.path(), {"next", "--count", "100000"}, &lines));
        std::printf(" (%d lines)\n", lines);
    } else {
        std::printf("lingquanctl not found next to the benchmark: companion figures skipped\n");
    }

    // One locked write each: take the writers' lock, read the file, add an item, write the
    // whole file, sync, rename.
    const ValueCipher cipher;
    for (const bool large : {false, true}) {
        QTemporaryDir small;
        const QString file = large ? folder.timeMusicList() : ProgramFolder(small.path()).timeMusicList();
        QList<double> ms;
        const int n = large ? 40 : 200;
        for (int i = 0; i < n; ++i) {
            const QString stored = cipher.encipherText(dir.filePath(QStringLiteral("added%1.mp3").arg(i)));
            ms << timeMs([&] {
                if (!ini::writeString(file, QStringLiteral("Music"), QString::number(kItems + 1 + i), stored))
                    qFatal("write failed: %s", qPrintable(ini::lastWriteError()));
            });
        }
        std::sort(ms.begin(), ms.end());
        std::printf("locked write (library add), %s file: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %d writes\n",
                    large ? "the large" : "a small", ms.at(ms.size() / 2), ms.at(qMin(ms.size() - 1, ms.size() * 99 / 100)),
                    ms.last(), n);
    }
    return 0;
}
