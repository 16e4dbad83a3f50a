// Start-to-sound delay of the real media device, driven by bench/bench_e2e (which records the
// sound server's output and finds the onsets).
//
//   bench_device_onset --mode cold|prepared|player --plan PLAN.json [--count N] [--every S]
//                      FILE:HZ [FILE:HZ...]
//
// Every S seconds (default 2) it starts the next file at a whole wall-clock second plus 5 ms,
// as the due check's ticks do, and writes the due seconds and the expected pitches as a plan for
// scripts/lq_audio.py. Modes:
//   cold      close(), open(path), play() at the second: the path the player took originally
//   prepared  prepare(path) a second ahead, then close(), open(path), play() at the second
//   player    through Player: prepareEntry() a second ahead, loadDueEntry() + startCycle() at
//             the second, as the due check and the look-ahead drive it
#include "playback/core/Player.h"
#include "playback/qt/QtMediaDevice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

namespace {

struct Track
{
    QString path;
    double hz = 0;
};

constexpr int kTickOffsetMs = 5;

int usage()
{
    std::fprintf(stderr, "usage: bench_device_onset --mode cold|prepared|player --plan PLAN.json "
                         "[--count N] [--every S] FILE:HZ...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString mode, planPath;
    int count = 10, every = 2;
    QList<Track> tracks;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == "--mode" && !args.isEmpty())
            mode = args.takeFirst();
        else if (a == "--plan" && !args.isEmpty())
            planPath = args.takeFirst();
        else if (a == "--count" && !args.isEmpty())
            count = args.takeFirst().toInt();
        else if (a == "--every" && !args.isEmpty())
            every = args.takeFirst().toInt();
        else if (a.contains(u':'))
            tracks.append({a.section(u':', 0, -2), a.section(u':', -1).toDouble()});
        else
            return usage();
    }
    if ((mode != "cold" && mode != "prepared" && mode != "player") || planPath.isEmpty() ||
        tracks.isEmpty() || count < 1 || every < 2)
        return usage();

    lq::QtMediaDevice device;
    lq::Player player(device);
    lq::NameValueList lib;
    for (int i = 0; i < tracks.size(); ++i)
        lib.append(QString::number(i + 1), tracks[i].path);

    // The first due second leaves time for the recorder to settle.
    const qint64 firstDue = QDateTime::currentSecsSinceEpoch() + 3;
    QJsonArray entries;
    int done = 0;
    for (int i = 0; i < count; ++i) {
        const qint64 due = firstDue + qint64(i) * every;
        const Track& t = tracks[i % tracks.size()];
        lq::DueEntry entry;
        entry.key = QString::number(i);
        entry.tracks = {QString::number(i % tracks.size() + 1)};
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        // One second ahead, as the due check announces an entry.
        QTimer::singleShot(
            int(due * 1000 - 1000 + kTickOffsetMs - nowMs), Qt::PreciseTimer, &app, [&, t, entry, due] {
                if (mode == "prepared")
                    device.prepare(t.path,
                                   int(due * 1000 + kTickOffsetMs - QDateTime::currentMSecsSinceEpoch()));
                else if (mode == "player")
                    player.prepareEntry(
                        entry, lib, int(due * 1000 + kTickOffsetMs - QDateTime::currentMSecsSinceEpoch()));
            });
        QTimer::singleShot(int(due * 1000 + kTickOffsetMs - nowMs), Qt::PreciseTimer, &app, [&, t, entry, due] {
            if (mode == "player") {
                player.loadDueEntry(entry, lib);
                player.startCycle();
            } else {
                device.close();
                device.open(t.path);
                device.play();
            }
            if (++done == count)
                QTimer::singleShot(1500, &app, &QCoreApplication::quit);
        });
        entries.append(QJsonObject{{"name", QStringLiteral("start %1").arg(i + 1)},
                                   {"due", double(due)},
                                   {"pitches", QJsonArray{t.hz}}});
    }
    const QJsonObject plan{{"bound_ms", 150},
                           {"entries", entries},
                           {"window", QJsonArray{double(firstDue - 1), double(firstDue + count * every)}}};
    QFile f(planPath);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(planPath));
        return 1;
    }
    f.write(QJsonDocument(plan).toJson());
    f.close();
    return app.exec();
}
