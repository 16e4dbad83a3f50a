// How late the due check hands an entry to the player on the real clock, idle and with two
// busy processes competing for the CPU, and what the check costs while nothing is due.
//
// Usage: bench_duecheck [entries-per-run (default 100)] [idle-seconds (default 10)]
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Scheduler.h"
#include "tests/support/FakeMediaDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace lq;

namespace {

// Writes TimeMusicList.ini in one go (the store would rewrite the file once per key).
void writeSchedule(const ProgramFolder& folder, const QStringList& keys)
{
    QByteArray time = "[Time]\r\n";
    QByteArray params = "[" + lq::ScheduleFile::paramsSection().toLatin1() + "]\r\n";
    for (const QString& key : keys) {
        time += key.toLatin1() + "=1,1,1\r\n";
        params += key.toLatin1() + "=1,1,1,0,,\r\n";
    }
    QFile f(folder.timeMusicList());
    if (!f.open(QIODevice::WriteOnly) || f.write(time + params) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(folder.timeMusicList()));
        std::exit(1);
    }
}

struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    SystemClock clock;
    test::FakeMediaDevice device;
    Player player{device};
    Holidays holidays{folder};
    Library library{folder};
    Scheduler scheduler{clock, folder, player, holidays, library};
};

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Entries one second apart from two seconds from now; prints the delay from each due second's
// start to the hand-over to the player.
void delayRun(const char* label, int count)
{
    Rig rig;
    const QDateTime first = rig.clock.now().addSecs(2);
    const QDateTime firstSecond = first.addMSecs(-first.time().msec());
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys << timeKey(firstSecond.addSecs(i).time());
    writeSchedule(rig.folder, keys);
    rig.scheduler.reloadTimeList();

    QList<qint64> delays;
    int late = 0; // handed over in a later second than its own
    QObject::connect(&rig.scheduler, &Scheduler::entryStarted,
                     [&](const QString&, const QDateTime& planned, const QDateTime& started) {
                         const qint64 d = planned.msecsTo(started);
                         delays << d;
                         if (d >= 1000)
                             ++late;
                     });
    rig.scheduler.setRunning(true);
    runFor(int(rig.clock.now().msecsTo(firstSecond.addSecs(count))) + 1500);
    rig.scheduler.setRunning(false);

    std::sort(delays.begin(), delays.end());
    const int n = int(delays.size());
    auto pct = [&](double p) {
        return n ? delays.at(std::max(0, int(std::ceil(p * n)) - 1)) : -1;
    };
    std::printf("%-28s entries %d, started %d, later than their second %d: "
                "delay p50 %lld ms, p99 %lld ms, max %lld ms\n",
                label, count, n, late, (long long)pct(0.50), (long long)pct(0.99),
                (long long)(n ? delays.last() : -1));
    std::fflush(stdout);
}

// Two shell loops that spin until told to stop; `timeout` bounds their life should this
// program die before it stops them, and forwards the stop to the loop.
struct BusyProcesses
{
    QList<QProcess*> procs;
    explicit BusyProcesses(int seconds)
    {
        for (int i = 0; i < 2; ++i) {
            auto* p = new QProcess;
            p->start(QStringLiteral("timeout"),
                     {QStringLiteral("-k"), QStringLiteral("2"), QString::number(seconds),
                      QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (!p->waitForStarted(5000))
                std::fprintf(stderr, "busy process %d did not start\n", i + 1);
            procs << p;
        }
    }
    ~BusyProcesses()
    {
        for (QProcess* p : std::as_const(procs)) {
            p->terminate(); // timeout passes the signal on to the loop
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
            delete p;
        }
    }
};

void idleCost(int seconds)
{
    Rig rig;
    // 10,000 entries spread over the day, none within ten minutes of now.
    const QTime now = rig.clock.now().time();
    QStringList keys;
    QSet<int> taken;
    for (int i = 0; keys.size() < 10000; ++i) {
        const int s = int((qint64(i) * 7919) % 86400);
        const QTime t = QTime(0, 0).addSecs(s);
        const int away = std::abs(now.secsTo(t));
        if (taken.contains(s) || std::min(away, 86400 - away) < 600)
            continue;
        taken.insert(s);
        keys << timeKey(t);
    }
    writeSchedule(rig.folder, keys);
    rig.scheduler.reloadTimeList();
    // A section listing stops at 16 KB of key names (about 1,900 keys), so a file this large
    // cannot be loaded through the store; hand the lines over directly.
    const int fromFile = rig.scheduler.timeList().count();
    QStringList lines;
    for (const QString& key : std::as_const(keys))
        lines << key + QStringLiteral("=1,1,1");
    rig.scheduler.setTimeList(NameValueList(lines));
    int started = 0;
    QObject::connect(&rig.scheduler, &Scheduler::entryStarted, [&] { ++started; });

    rig.scheduler.setRunning(true);
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    runFor(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    rig.scheduler.setRunning(false);
    std::printf("idle with %d entries loaded (%d of them loadable from the file): %.1f s wall, %.3f s CPU, "
                "share %.4f %% (entries started: %d)\n",
                int(rig.scheduler.timeList().count()), fromFile, elapsed, cpu, 100.0 * cpu / elapsed,
                started);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    std::printf("due check on the real clock, fake media device; ticks %d ms after each second\n",
                Scheduler::kTickOffsetMs);
    delayRun("idle machine:", count);
    {
        BusyProcesses busy(count + 30);
        delayRun("two busy processes:", count);
    }
    idleCost(idleSeconds);
    return 0;
}
