// How fast the running program follows an outside change of its schedule, and what following
// costs: 20 outside writes (a new file renamed over the old, as tools write) of a 10,000-entry
// TimeMusicList.ini, each timed from the rename to the due check using the new list; meanwhile
// an entry falls due every second, so each tick's delay after its second is measured while the
// reloads happen. With --idle PROGRAM, also the idle CPU share of the window program (a copy of
// PROGRAM run in a temporary program folder with an empty schedule, for a minute).
//
// Usage: bench_follow [--idle path/to/lingquan [seconds (default 60)]]
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "schedule/core/DataFollower.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/Scheduler.h"
#include "storage/files/DataFileWatcher.h"
#include "tests/support/FakeMediaDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <unistd.h>

using namespace lq;

namespace {

constexpr int kEntries = 10000;
constexpr int kWrites = 20;

// The whole file: one entry a second from `first` on, and a marker entry whose value tells
// which write this is.
QByteArray scheduleBytes(const QTime& first, int round)
{
    QByteArray time = "[Time]\r\n";
    QByteArray params = "[TimeParams]\r\n";
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray key = timeKey(first.addSecs(i)).toLatin1();
        time += key + "=1,1,1\r\n";
        params += key + "=1,1,1,0,,\r\n";
    }
    time += "23:59:59=0,1," + QByteArray::number(round) + "\r\n";
    return time + params;
}

bool writeOutside(const QString& path, const QByteArray& bytes)
{
    const QString tmp = path + QStringLiteral(".tmp");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
        return false;
    f.close();
    return ::rename(QFile::encodeName(tmp), QFile::encodeName(path)) == 0;
}

double pct(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(qMin(int(v.size() - 1), int(p * (v.size() - 1) + 0.5)));
}

void followBench()
{
    QTemporaryDir dir;
    ProgramFolder folder(dir.path());
    SystemClock clock;
    test::FakeMediaDevice device;
    Player player(device);
    Holidays holidays(folder);
    Library library(folder);
    Scheduler scheduler(clock, folder, player, holidays, library);
    const QTime first = QTime::currentTime().addSecs(2);
    if (!writeOutside(folder.timeMusicList(), scheduleBytes(first, 0))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(folder.timeMusicList()));
        std::exit(1);
    }
    scheduler.reloadTimeList();
    storage::DataFileWatcher watcher({folder.timeMusicList(), folder.config(), folder.userDat()});
    DataFollower follower(watcher, folder, scheduler, library, holidays);

    QList<double> tickDelays;
    QObject::connect(&scheduler, &Scheduler::entryStarted,
                     [&](const QString&, const QDateTime& planned, const QDateTime& started) {
                         tickDelays << planned.msecsTo(started);
                     });
    scheduler.setRunning(true);

    // The other program: its own thread, so building and writing the file never holds up this
    // process's event loop. It records when each rename happened.
    QList<QByteArray> files;
    for (int r = 1; r <= kWrites; ++r)
        files << scheduleBytes(first, r);
    std::atomic<int> written{0};
    std::atomic<qint64> writtenAtNs{0};
    QElapsedTimer steady;
    steady.start();
    std::unique_ptr<QThread> other(QThread::create([&] {
        for (int r = 1; r <= kWrites; ++r) {
            QThread::msleep(1700); // off the tick's beat, so the writes land all over the second
            if (!writeOutside(folder.timeMusicList(), files.at(r - 1)))
                std::fprintf(stderr, "write %d failed\n", r);
            writtenAtNs = steady.nsecsElapsed();
            written = r;
        }
    }));

    QList<double> follow;
    int seen = 0;
    QObject::connect(&follower, &DataFollower::timeMusicListReloaded, [&] {
        const int line = scheduler.timeList().indexOfName(QStringLiteral("23:59:59"));
        const int round = line < 0 ? 0 : scheduler.timeList().valueAt(line).section(u',', 2).toInt();
        if (round > seen && round == written) {
            follow << (steady.nsecsElapsed() - writtenAtNs) / 1e6;
            seen = round;
        }
    });
    QObject::connect(other.get(), &QThread::finished, [] {
        QTimer::singleShot(2000, qApp, &QCoreApplication::quit); // the last write followed
    });
    other->start();
    QCoreApplication::exec();
    other->wait();
    scheduler.setRunning(false);

    std::printf("outside write of a %d-entry TimeMusicList.ini to the due check using it, %d writes:\n",
                kEntries, kWrites);
    std::printf("  followed %lld of %d; p50 %.0f ms, max %.0f ms\n", qlonglong(follow.size()), kWrites,
                pct(follow, 0.5), pct(follow, 1.0));
    std::printf("tick delay (due second to the entry handed to the player), one entry every second, "
                "%lld ticks during the writes:\n  p50 %.0f ms, p99 %.0f ms, max %.0f ms\n",
                qlonglong(tickDelays.size()), pct(tickDelays, 0.5), pct(tickDelays, 0.99), pct(tickDelays, 1.0));
}

qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

void idleBench(const QString& program, int seconds)
{
    // A copy of the program in a folder of its own: it keeps its data files beside itself. Its
    // own XDG folders, so its start-at-logon entry lands in the temporary folder.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("lingquan"));
    if (!QFile::copy(program, copy)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(program));
        std::exit(1);
    }
    QFile cfg(dir.filePath(QStringLiteral("Config.ini")));
    if (!cfg.open(QIODevice::WriteOnly) || cfg.write("[Base]\r\nShotdown=0\r\nAutoStart=0\r\n") < 0)
        std::exit(1);
    cfg.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("HOME"), dir.path());
    if (!env.contains(QStringLiteral("PULSE_SERVER")))
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/lingquan-bench-pulse"));
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(copy, {});
    if (!p.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(copy));
        std::exit(1);
    }
    QThread::sleep(8); // past the start-up work
    const qint64 hz = sysconf(_SC_CLK_TCK);
    const qint64 before = cpuTicks(p.processId());
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(seconds);
    const qint64 after = cpuTicks(p.processId());
    const double wallS = wall.nsecsElapsed() / 1e9;
    p.terminate();
    if (!p.waitForFinished(5000))
        p.kill();
    if (before < 0 || after < 0) {
        std::fprintf(stderr, "the program ended early\n");
        std::exit(1);
    }
    const double cpuMs = double(after - before) * 1000.0 / double(hz);
    std::printf("idle window program (%s, empty schedule, watcher on): %.0f ms CPU in %.1f s = %.0f ms a minute, "
                "%.3f %% of a core\n",
                qEnvironmentVariableIsSet("DISPLAY") ? "X server" : "offscreen", cpuMs, wallS, cpuMs * 60.0 / wallS,
                cpuMs / (wallS * 10.0));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int idle = args.indexOf(QStringLiteral("--idle"));
    if (idle > 0) {
        idleBench(args.value(idle + 1), args.value(idle + 2, QStringLiteral("60")).toInt());
        return 0;
    }
    followBench();
    return 0;
}
