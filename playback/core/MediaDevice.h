#pragma once

#include "playback/core/OutputOutcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace lq {

// The media player the program plays through: open a file by path, play it on its own,
// report its mode when asked, close it. A device that learns of a change by itself (the end of
// a track, an error) also tells its listener at once; a polled device never does, and the
// caller's poll finds the change instead.
class MediaDevice
{
public:
    enum class Mode
    {
        NotReady, // nothing open, or still loading
        Playing,
        Stopped, // also: played to its end
        Paused,
        Error // the open file cannot be played; see errorText()
    };

    virtual ~MediaDevice() = default;
    // Ends whatever is open; harmless when nothing is.
    virtual void close() = 0;
    // Opens the file; returns an error text naming the path when it cannot, empty when it can.
    // Some failures are only found later: mode() then turns to Error.
    virtual QString open(const QString& path) = 0;
    // Ends whatever is open as close() does, but lets its sound die away over about `fadeMs`
    // first, so that cutting it short is heard as a fade and not as a click. The device is free
    // for the next open() at once. A device that cannot fade closes.
    virtual void fadeOut(int fadeMs)
    {
        Q_UNUSED(fadeMs);
        close();
    }
    virtual void play() = 0;
    // Announces that `path` will be opened and played in about `msecsUntilStart` ms, so that the
    // device can get it going ahead of time and it is heard as soon as that moment comes; an
    // open() of the same path then takes over what was got ready. Whatever is open keeps
    // playing meanwhile. A hint: a device may ignore it, and open() of any path works as usual.
    // A new announcement replaces the one before; an empty path with a negative time withdraws
    // it, so what was got ready is never heard.
    virtual void prepare(const QString& path, int msecsUntilStart)
    {
        Q_UNUSED(path);
        Q_UNUSED(msecsUntilStart);
    }
    // Where and how loud the next prepare() and open() play: in the zones named (none: every
    // zone) at `volumePercent` of the track's own level. Holds until it is set again. A device
    // with a single output takes the volume and plays where it always does; the sound server's
    // own volume and mute are never touched.
    virtual void setRoute(const QStringList& zones, int volumePercent)
    {
        Q_UNUSED(zones);
        Q_UNUSED(volumePercent);
    }
    // For the open track, how each of its outputs fared; empty for a device with one output.
    virtual QList<OutputOutcome> outputOutcomes() const { return {}; }
    // What was wrong with the zones of the open track (one that does not exist), empty when
    // nothing was.
    virtual QString routeProblem() const { return {}; }
    virtual Mode mode() = 0;
    // The first error text since the last open (empty when none).
    virtual QString errorText() const = 0;
    // The wall-clock instant at which the open track's first sample went to the sound output,
    // as the device measured it; invalid while unknown (not started yet, or a device that
    // cannot tell). Lets the caller record how late a bell was really heard.
    virtual QDateTime firstSampleTime() const { return {}; }

    // How long `path` plays, in milliseconds; -1 when the device cannot tell. Looks into the
    // file, which may take a while: called from a worker thread, never from the event loop's.
    virtual qint64 trackLengthMs(const QString& path) const
    {
        Q_UNUSED(path);
        return -1;
    }

    // `listener` is called when mode() may have changed by itself. Only ever from the event
    // loop, never from inside a call to this device, so the listener may call it back.
    void setModeListener(std::function<void()> listener) { m_modeListener = std::move(listener); }
    // `listener` is told when a track's sound ran dry while it played (a gap was heard, or a
    // part of it was skipped): its path, how late the sound came and what it waited for. At
    // most once a track, from the event loop.
    using StarvedListener = std::function<void(const QString& path, qint64 lateMs, const QString& why)>;
    void setStarvedListener(StarvedListener listener) { m_starvedListener = std::move(listener); }

protected:
    void notifyModeChanged() const
    {
        if (m_modeListener)
            m_modeListener();
    }
    void notifyStarved(const QString& path, qint64 lateMs, const QString& why) const
    {
        if (m_starvedListener)
            m_starvedListener(path, lateMs, why);
    }

private:
    std::function<void()> m_modeListener;
    StarvedListener m_starvedListener;
};

} // namespace lq
