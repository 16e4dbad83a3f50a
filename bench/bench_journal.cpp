// What the ring journal and the next-bell panel cost the GUI thread: the time record() takes
// for the caller (formatting and queueing; the file is written on the journal's own thread),
// how fast that thread writes through rotation, and one re-planning of the next bell for
// schedules of a few sizes.
#include "calendar/core/Holidays.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/NextBell.h"
#include "library/core/Library.h"
#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Scheduler.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace lq;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The temporary folder holds the journal's log file and is deleted when main returns, so each
    // run starts with no earlier log.
    QTemporaryDir dir;

    {
        const int n = 20000;
        // The list is reserved up front so that growing it while recording does not add to the
        // caller-side total.
        QList<qint64> ns;
        ns.reserve(n);
        QElapsedTimer total;
        // The total also counts building the Journal, because the timer starts before the journal
        // is built.
        total.start();
        journal::Journal j(std::make_unique<journal::FileJournalWriter>(dir.filePath("RingJournal.log")));
        const QDateTime t = QDateTime::currentDateTime();
        for (int i = 0; i < n; ++i) {
            QElapsedTimer e;
            e.start();
            // Each line is stamped i seconds after t and carries a track path with non-ASCII
            // characters, so each record() call also pays for formatting wide text.
            j.record({t.addSecs(i),
                      journal::event::kStart,
                      QStringLiteral("8:00:00"),
                      i % 90,
                      {QStringLiteral("/srv/bells/上课铃声-%1.mp3").arg(i)},
                      {}});
            ns << e.nsecsElapsed();
        }
        // This figure is read before flush(), so it covers only the caller's formatting and
        // queueing; the total printed below is read after flush() and so includes the writing.
        const qint64 callerMs = total.elapsed();
        j.flush(60000);
        // Sorting ascending makes the percentiles plain indexes: with n = 20000, p50 is ns[10000],
        // p99 is ns[19800] and the maximum is the last element.
        std::sort(ns.begin(), ns.end());
        std::printf("record(): %d lines, caller p50 %.1f us, p99 %.1f us, max %.1f us; all written "
                    "(with rotation at 1 MB) after %lld ms (caller side %lld ms)\n",
                    n, ns[n / 2] / 1000.0, ns[n * 99 / 100] / 1000.0, ns.last() / 1000.0,
                    static_cast<long long>(total.elapsed()), static_cast<long long>(callerMs));
    }

    for (int entries : {100, 1000, 5000}) {
        QTemporaryDir d;
        ProgramFolder folder(d.path());
        QByteArray time = "[Time]\r\n", params = "[" + lq::ScheduleFile::paramsSection().toLatin1() + "]\r\n";
        for (int i = 0; i < entries; ++i) {
            // The keys are 7 s apart from 6:00:00 (i=1 gives "6:00:07"); 5000 entries end at
            // 15:43:13, so no key passes midnight and none repeats.
            const QByteArray key = QTime(6, 0).addSecs(i * 7).toString(QStringLiteral("H:mm:ss")).toLatin1();
            time += key + "=1,0,1\r\n";
            params += key + (i % 3 == 0 ? "=1,1,1,1,0000011,\r\n" : "=1,1,1,0,,\r\n");
        }
        QFile f(folder.timeMusicList());
        if (!f.open(QIODevice::WriteOnly) || f.write(time + params) < 0)
            return 1;
        f.close();
        // The fixed clock means each of the five refreshes sees the same time and the same inputs.
        test::FakeClock clock(QDateTime(QDate(2024, 5, 6), QTime(23, 59, 0)));
        test::FakeMediaDevice device;
        Player player(device);
        Holidays holidays(folder);
        Library library(folder);
        Scheduler scheduler(clock, folder, player, holidays, library);
        scheduler.reloadTimeList();
        journal::NextBell next(clock, scheduler, holidays, library, folder.timeMusicList());
        QElapsedTimer e;
        e.start();
        // The printed figure is the total time over all rounds divided by five.
        const int rounds = 5;
        for (int r = 0; r < rounds; ++r)
            next.refresh();
        std::printf("next bell for %d entries: %.2f ms a re-planning (%s)\n", entries,
                    e.nsecsElapsed() / 1e6 / rounds, qPrintable(next.text()));
    }
    return 0;
}
