#pragma once

#include "playback/core/MediaDevice.h"

#include <QHash>
#include <QStringList>

namespace lq::test {

// Records the calls; the test ends or fails the open track.
class FakeMediaDevice final : public MediaDevice
{
public:
    QStringList calls;   // "close", "open:<path>", "play"
    QStringList played;  // paths passed to play(), in order
    QString openFailure; // when set, the next open() fails with this text
    Mode currentMode = Mode::NotReady;
    QString currentPath;
    QString error;
    // What firstSampleTime() answers for the open track; the test sets it.
    QDateTime firstSample;
    // prepare() calls as "<path>@<msecsUntilStart>", in order; kept apart from `calls` so tests
    // that compare the call sequence are unaffected by a preparation.
    QStringList prepared;
    // What trackLengthMs() answers for a path (-1 for one not listed); set before any use, read
    // from worker threads.
    QHash<QString, qint64> lengths;
    // setRoute() calls as "<zones joined by ,>@<volume>", in order, apart from `calls` too.
    QStringList routes;

    void setRoute(const QStringList& zones, int volumePercent) override
    {
        routes << zones.join(u',') + u'@' + QString::number(volumePercent);
    }

    void close() override
    {
        calls << QStringLiteral("close");
        currentMode = Mode::NotReady;
        currentPath.clear();
    }
    // Recorded as "fade:<ms>"; it ends the track as close() does.
    void fadeOut(int fadeMs) override
    {
        calls << QStringLiteral("fade:") + QString::number(fadeMs);
        currentMode = Mode::NotReady;
        currentPath.clear();
    }
    QString open(const QString& path) override
    {
        calls << QStringLiteral("open:") + path;
        error.clear();
        if (!openFailure.isEmpty()) {
            error = openFailure;
            openFailure.clear();
            currentMode = Mode::Error;
            return error;
        }
        currentPath = path;
        currentMode = Mode::Stopped;
        return {};
    }
    void play() override
    {
        calls << QStringLiteral("play");
        played << currentPath;
        if (currentMode != Mode::Error)
            currentMode = Mode::Playing;
    }
    void prepare(const QString& path, int msecsUntilStart) override
    {
        prepared << path + u'@' + QString::number(msecsUntilStart);
    }
    qint64 trackLengthMs(const QString& path) const override { return lengths.value(path, -1); }
    Mode mode() override { return currentMode; }
    QString errorText() const override { return error; }
    QDateTime firstSampleTime() const override { return firstSample; }

    // The open track plays to its end; found by the next poll.
    void finishTrack() { currentMode = Mode::Stopped; }
    // The open track fails later, as a broken file does; found by the next poll.
    void failTrack(const QString& text)
    {
        error = text;
        currentMode = Mode::Error;
    }
    // As above, told to the listener at once, as a device that hears its back-end does.
    void endTrackNow()
    {
        finishTrack();
        notifyModeChanged();
    }
    void failTrackNow(const QString& text)
    {
        failTrack(text);
        notifyModeChanged();
    }
    // The open track's sound runs dry, as a starved output's does.
    void starve(qint64 lateMs, const QString& why) { notifyStarved(currentPath, lateMs, why); }
};

} // namespace lq::test
