// Start and switch latency of the player on the real media device.
//
// Plays one entry of 20 generated tones of 1.00 to 1.95 s (alternately .wav and .mp3; the
// lengths differ so the track ends fall at different points of the player's one-second poll,
// which the device's own end-of-track notice makes moot), and prints p50/p99/max of
//   start:  playNextMusic -> the device reports Playing
//   switch: the real end of a track (end of media) -> the next track's playNextMusic
//   gap:    the real end of a track -> the next track reports Playing (silence heard)
// Needs sox (with libsox-fmt-mp3). Runs silent (a fakesink) unless PULSE_SERVER or
// LINGQUAN_AUDIO_SINK names an output. The mode is sampled every millisecond.
#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "playback/gst/GstMediaDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTracks = 20;

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void report(const char* name, const std::vector<double>& v)
{
    if (v.empty()) {
        std::printf("%-8s no samples\n", name);
        return;
    }
    std::printf("%-8s n=%2zu  p50=%7.1f ms  p99=%7.1f ms  max=%7.1f ms\n", name, v.size(), percentile(v, 0.5),
                percentile(v, 0.99), *std::max_element(v.begin(), v.end()));
}

} // namespace

int main(int argc, char** argv)
{
    // Same headless set-up as the tests unless an output is asked for.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") && qEnvironmentVariableIsEmpty("LINGQUAN_AUDIO_SINK"))
        qputenv("LINGQUAN_AUDIO_SINK", "fakesink sync=true");
    QCoreApplication app(argc, argv);

    const QString sox = QStandardPaths::findExecutable("sox");
    if (sox.isEmpty()) {
        std::fprintf(stderr, "sox not found: install sox and libsox-fmt-mp3\n");
        return 1;
    }
    QTemporaryDir dir;
    lq::NameValueList lib;
    lq::DueEntry entry;
    for (int i = 0; i < kTracks; ++i) {
        const QString path = dir.filePath(QStringLiteral("t%1.%2").arg(i).arg(i % 2 ? "mp3" : "wav"));
        QProcess p;
        const QString seconds = QString::number(1.0 + 0.05 * i, 'f', 2);
        p.start(sox, {"-n", "-r", "44100", "-c", "2", path, "synth", seconds, "sine", "440"});
        if (!p.waitForFinished(20000) || p.exitCode() != 0 || QFileInfo(path).size() == 0) {
            std::fprintf(stderr, "sox failed for %s\n", qPrintable(path));
            return 1;
        }
        lib.append(QString::number(i + 1), path);
        entry.tracks << QString::number(i + 1);
    }
    entry.repeatCount = 1;

    lq::SystemClock wallClock;
    lq::GstMediaDevice device(wallClock);
    lq::Player player(device);
    QElapsedTimer clock;
    clock.start();

    std::vector<double> start, switchDelay, gap;
    double startedAt = -1; // playNextMusic of the current track
    double endedAt = -1;   // real end of the previous track
    bool playingSeen = false;
    bool failed = false;

    QObject::connect(&player, &lq::Player::statusChanged, [&](const QString& text) {
        if (text.isEmpty())
            return;
        startedAt = double(clock.nsecsElapsed()) / 1e6;
        playingSeen = false;
        if (endedAt >= 0)
            switchDelay.push_back(startedAt - endedAt);
    });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.start(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        const auto mode = device.mode();
        if (mode == lq::MediaDevice::Mode::Playing && !playingSeen && startedAt >= 0) {
            playingSeen = true;
            start.push_back(now - startedAt);
            if (endedAt >= 0) {
                gap.push_back(now - endedAt);
                endedAt = -1;
            }
        } else if (mode == lq::MediaDevice::Mode::Stopped && playingSeen) {
            endedAt = now;
            playingSeen = false;
        }
    });
    QObject::connect(&player, &lq::Player::playbackFailed, [&](const QString& text) {
        std::fprintf(stderr, "playback failed: %s\n", qPrintable(text));
        failed = true;
        app.quit();
    });
    QObject::connect(&player, &lq::Player::finished, &app, &QCoreApplication::quit);
    QTimer::singleShot(kTracks * 6000, &app, [&] {
        std::fprintf(stderr, "timed out\n");
        failed = true;
        app.quit();
    });

    if (!player.loadDueEntry(entry, lib))
        return 1;
    player.startCycle();
    app.exec();

    std::printf("player latency over %d tracks of 1-2 s\n", kTracks);
    report("start", start);
    report("switch", switchDelay);
    report("gap", gap);
    return failed ? 1 : 0;
}
