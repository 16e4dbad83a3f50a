#pragma once

#include "playback/core/MediaDevice.h"

#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

namespace lq {

class Clock;
namespace gst {
class Track;
struct TrackEvent;
} // namespace gst

// The media device on GStreamer.
//
// On time: a track announced by prepare() is built ahead (its head decoded into memory, the
// sound output opened and waiting in READY) and set playing by the device itself ahead of its
// moment, so the lateness of the caller's tick does not add to the sound's. Setting a pipeline
// playing is not
// instant (the sound server opens its stream, the sink may declare a latency) and its delay
// varies: the device sets it playing kLeadMs ahead and the track fills the time up to its
// moment with silence, so its first sample is heard at the moment. The open() of that
// path at the tick takes over the track that is already playing. Nothing is heard before its
// moment by the clock: with the clock set back the track stays ready and starts when the
// moment comes round (once); with the clock set past the moment by more than kOwnStartLateMs
// the device leaves the decision to the caller (an open() starts it at once) and drops it when
// none comes.
//
// The main thread never waits on GStreamer: building, stopping and tearing down run on the
// device's worker threads; the end of a track and errors come from the pipelines' buses and
// reach the listener at once.
class GstMediaDevice : public QObject, public MediaDevice
{
    Q_OBJECT
public:
    // `sink`: a bin description for the sound output ("fakesink sync=true", "filesink ...");
    // empty for the sound server's default sink, or autoaudiosink where no server answers.
    explicit GstMediaDevice(const Clock& clock, QString sink = defaultSink(), QObject* parent = nullptr);
    ~GstMediaDevice() override;

    // The sink named by LINGQUAN_AUDIO_SINK (a bin description), empty when not set: lets a
    // test run or a special set-up send the sound elsewhere.
    static QString defaultSink();
    // The sound server's sink the next tracks play on; empty for the server's default. The
    // caller makes sure it exists (a sink that has gone would fail the track).
    void setOutputDevice(const QString& name) { m_outputDevice = name; }
    // The device plays on its sink or not at all: no other output stands in for it when the
    // sound server does not answer (one output of several, which must not sound elsewhere).
    void setStrictOutput(bool strict) { m_strictOutput = strict; }

    // Takes the volume for the next tracks; the zones are not this device's to choose.
    void setRoute(const QStringList& zones, int volumePercent) override;

    void close() override;
    // The playing track's volume falls to nothing over `fadeMs` (after what the sound output
    // already holds); its pipeline goes once it is silent. The device is free at once.
    void fadeOut(int fadeMs) override;
    QString open(const QString& path) override;
    void play() override;
    void prepare(const QString& path, int msecsUntilStart) override;
    Mode mode() override;
    QString errorText() const override { return m_error; }
    QDateTime firstSampleTime() const override;
    // GStreamer's discoverer, bounded by kLengthTimeoutMs.
    qint64 trackLengthMs(const QString& path) const override;
    static constexpr int kLengthTimeoutMs = 5000;

    // A moment found passed by more than this (the clock stepped forward, the process was held)
    // is not started by the device but left to the caller.
    static constexpr int kOwnStartLateMs = 500;
    // A track the device started at its moment, or kept for a passed moment, that no open()
    // takes over within this long is stopped (its entry was changed in its last second). One
    // still sounding while the clock is set back before its moment and this wait waits on.
    static constexpr int kClaimGraceMs = 1000;
    // An open() of the prepared path this long or more before its moment does not take it.
    static constexpr int kTakeOverEarlyMs = 1500;

    // How far ahead of its moment a prepared track is set playing: longer than any sound
    // server takes to get a stream going, as the track fills the time up to its moment with
    // silence; short, so that a clock set back in it is seen before anything is heard.
    static constexpr int kLeadMs = 250;
    // A clock this far behind where it should be while a track waits out its lead went back:
    // the track is withdrawn before anything of it is heard and waits for its moment again.
    static constexpr int kLeadSetBackMs = 100;

    // For tests: the path waiting for its moment or its open() (empty when none), how many
    // tracks still hold their pipelines, and how many are still being torn down.
    QString preparedPath() const;
    int tracksHeld() const;
    int tearingDown() const;

private:
    struct Slot;
    std::unique_ptr<Slot> makeSlot(const QString& path);
    void retire(std::unique_ptr<Slot>& slot);
    void onEvent(quint64 id, const gst::TrackEvent& event);
    Slot* timedSlot() const;
    void onStartTimer();
    void onClaimTimer();
    void onLeadTimer();
    void startSlot(Slot& slot);
    // The wall-clock instant (microseconds since the epoch) the slot's first sample is to be
    // heard at; 0 for as soon as it can.
    qint64 firstSampleAtUs(const Slot& slot) const;

    struct Mailbox;
    const Clock& m_clock;
    const QString m_sink;
    QString m_outputDevice;
    bool m_strictOutput = false;
    int m_volume = 100; // percent of the track's own level
    QThreadPool m_pool;
    std::shared_ptr<Mailbox> m_mailbox;
    std::unique_ptr<Slot> m_active;
    std::unique_ptr<Slot> m_standby;
    // Tracks fading out: let go of, torn down once silent.
    std::vector<std::unique_ptr<Slot>> m_fading;
    QTimer m_startTimer;
    QTimer m_claimTimer;
    QTimer m_leadTimer; // watches the clock while a track waits out its lead
    quint64 m_leadId = 0; // that track's slot
    QString m_error;
    quint64 m_nextId = 1;
};

} // namespace lq
