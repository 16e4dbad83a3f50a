// Rings bells into a Snapcast stream through the program's Snapcast device, each announced ahead
// as the look-ahead does for a zone with a Snapcast output (two seconds ahead), and prints for each the second it was due and when the
// device placed its first sample; scripts/e2e-snapcast records the players and measures when
// each really sounded it.
//
//   bench_snapcast HOST PORT STREAM FILE COUNT [INTERVAL_S [ANNOUNCE_MS]]
// Prints "bell DUE_EPOCH_S PLACED_EPOCH_S NOTE" per bell, "failed DUE_EPOCH_S TEXT" for a bell
// the device refused.
#include "platform/core/Clock.h"
#include "playback/snapcast/SnapcastDevice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

using namespace lq;

namespace {

// Each bell is announced this long before its second, as the due check announces a bell of a
// zone with a Snapcast output: at its first tick two seconds before.
constexpr int kAnnounceMs = 1990;

void waitMs(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(qMax<qint64>(0, ms)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: bench_snapcast HOST PORT STREAM FILE COUNT [INTERVAL_S [ANNOUNCE_MS]]\n");
        return 2;
    }
    const QString host = args[1];
    const quint16 port = quint16(args[2].toUInt());
    const QString stream = args[3];
    const QString file = args[4];
    const int count = args[5].toInt();
    const int interval = args.size() > 6 ? args[6].toInt() : 4;
    const int announceMs = args.size() > 7 ? args[7].toInt() : kAnnounceMs;

    SystemClock clock;
    const std::unique_ptr<MediaDevice> device = snapcast::makeSnapcastDevice(clock, host, port, stream);
    qint64 due = QDateTime::currentMSecsSinceEpoch() / 1000 + 4;
    int failed = 0;
    for (int i = 0; i < count; ++i, due += interval) {
        const qint64 dueMs = due * 1000;
        waitMs(dueMs - announceMs - QDateTime::currentMSecsSinceEpoch());
        device->prepare(file, int(dueMs - QDateTime::currentMSecsSinceEpoch()));
        waitMs(dueMs - QDateTime::currentMSecsSinceEpoch());
        device->open(file);
        device->play();
        // Until it has been sounded, or failed; bounded by the next bell.
        for (int waited = 0; waited < (interval - 1) * 1000; waited += 20) {
            const MediaDevice::Mode mode = device->mode();
            if (mode == MediaDevice::Mode::Error || mode == MediaDevice::Mode::Stopped)
                break;
            waitMs(20);
        }
        if (device->mode() == MediaDevice::Mode::Error) {
            ++failed;
            std::printf("failed %lld %s\n", due, qPrintable(device->errorText()));
        } else {
            const QDateTime placed = device->firstSampleTime();
            std::printf("bell %lld %.3f %s\n", due,
                        placed.isValid() ? placed.toMSecsSinceEpoch() / 1000.0 : 0.0,
                        qPrintable(device->errorText()));
        }
        std::fflush(stdout);
        device->close();
    }
    return failed == 0 ? 0 : 1;
}
