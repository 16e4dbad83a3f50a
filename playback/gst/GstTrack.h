#pragma once

#include <QString>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace lq::gst {

// What a track reports from GStreamer's threads.
struct TrackEvent
{
    enum class Kind
    {
        Built,   // ready: playing it is all that is left
        Started, // playing; `firstSampleUs` is the wall-clock instant of the track's first sample
        Ended,   // its last sample was played
        Failed,  // it cannot be played; `text` says why, naming the file
        Starved  // its sound ran dry: `starvedUs` late, `text` says what it waited for
    };
    Kind kind = Kind::Built;
    QString text;
    qint64 firstSampleUs = 0; // microseconds since the epoch
    // Starved: how far behind its time the first block that came late was handed to the sink.
    qint64 starvedUs = 0;
};

// One file on its way to the sound output, as two pipelines:
//   decoding: filesrc ! decodebin ! audioconvert ! audioresample ! appsink, run as soon as the
//     track is built, into memory (a few seconds ahead of what was played, then it waits);
//   playing: appsrc ! sink, held in READY until start().
// A sink that was already opened and is fed from memory starts within milliseconds; a sink
// prerolled in PAUSED would not (its corked stream starts about a second late), so the playing
// pipeline goes from READY straight to PLAYING.
// Within milliseconds is not at the sample: how long a sound server takes to get a new stream
// going varies from one start to the next (now and then by tens of milliseconds). A track with a
// moment to keep is therefore started a little ahead of it and fed silence first, exactly as
// many frames as lie between its stream's first sample and the moment: once the stream runs,
// the sample count alone decides when the sound is heard.
//
// build() and tearDown() block on GStreamer and run on a worker thread; start() and cancel()
// return at once and are called from the owner's thread. Events are reported through `report`
// from whatever thread GStreamer happens to use.
class Track
{
public:
    using Report = std::function<void(const TrackEvent&)>;
    // The fixed format the file is decoded to: what the sink is fed, known before decoding.
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kBytesPerFrame = kChannels * 2;
    // How far decoding may run ahead of playing.
    static constexpr int kAheadSeconds = 4;
    // The longest block handed to the sink, 10 ms: a fade can only begin after what went through
    // the volume element, and a decoder's own blocks may be a tenth of a second or more.
    static constexpr int kBlockFrames = kRate / 100;
    // The sound server's buffer for a bell: short, so a start is heard at once (not the
    // streaming default of 200 ms), long enough not to run dry on a busy machine.
    static constexpr gint64 kSinkBufferUs = 50'000;
    static constexpr gint64 kSinkLatencyUs = 10'000;
    // A block handed to the sink this long after the moment it is to be heard leaves a gap at
    // least that long (or the sink drops it): the track ran dry. Reported once a track.
    static constexpr qint64 kStarvedUs = 20'000;

    // `sink`: a bin description for the output ("fakesink sync=true", "filesink ..."); empty
    // for the sound server's default sink, or autoaudiosink where none answers.
    Track(QString path, QString sink, Report report);
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    const QString& path() const { return m_path; }

    void build();
    // Sets it playing: at once, or (`firstSampleAtUs`, microseconds since the epoch, non-zero)
    // with silence ahead of the track so that its first sample is heard at that instant; a
    // start that comes too late for it plays the track at once.
    void start(qint64 firstSampleAtUs = 0);
    // Lets the sound die away over `fadeMs` from what is heard next (what the sound output
    // already holds plays as it was); returns the milliseconds until it is silent, or -1 when
    // it cannot fade (not playing, no volume element). From the owner's thread.
    int fadeOut(int fadeMs);
    // No waits, no more reports; call before tearDown().
    void cancel();
    void tearDown();

    // The sound server's sink to play on (pulsesink's "device"); empty for the server's
    // default. Set before build().
    void setDevice(QString device) { m_device = std::move(device); }
    // The track's level, 1.0 its own (then no volume element is put in its way); the sound
    // server's volume is not touched. Set before build().
    void setVolume(double volume) { m_level = volume; }
    // Whether the system's other output may stand in when the sound server does not answer;
    // not for an output that is one of several places, which must not sound somewhere else.
    void setFallback(bool allowed) { m_fallback = allowed; }

private:
    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer self);
    static void onDecodeEos(GstAppSink* sink, gpointer self);
    static void onNeedData(GstAppSrc* src, guint length, gpointer self);
    static GstBusSyncReply onBus(GstBus* bus, GstMessage* message, gpointer self);
    static GstPadProbeReturn onFed(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    bool buildDecoder(QString& error);
    bool buildPlayer(QString& error);
    GstElement* makeSink(bool fallback, QString& error);
    void fail(const QString& detail);
    // On the playing thread, as a block is handed to the sink: reports the track starved when
    // the block comes after the moment it is to be heard.
    void checkInTime(bool waitedForDecoder);
    // On the playing thread: the next block of silence ahead of the first sample, or null when
    // the moment is reached (or there is none).
    GstBuffer* leadingSilence();
    void pushStamped(GstAppSrc* src, GstBuffer* buffer);
    void send(const TrackEvent& event);

    const QString m_path;
    const QString m_sink;
    QString m_device;
    double m_level = 1.0; // the entry's own level, applied to the samples
    bool m_fallback = true;
    const Report m_report;

    // Decoded audio waiting to be played, shared by the decoding and the playing thread.
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<GstBuffer*> m_queue;
    size_t m_queuedBytes = 0;
    bool m_decodeDone = false;
    bool m_cancelled = false;
    bool m_failed = false;
    bool m_startedReported = false;
    // The instant the track's first sample is to be heard (0: as soon as it can).
    std::atomic<qint64> m_firstSampleAtUs{0};
    bool m_leadDone = false; // the playing thread's own: the silence ahead was all handed on
    std::atomic<guint64> m_leadFrames{0}; // frames of that silence handed on so far
    // Frames handed to the sink so far, silence ahead included (written by the playing thread).
    std::atomic<guint64> m_framesOut{0};
    // The wall-clock instant of the stream's first sample (0 until known): each block's
    // moment is counted from it.
    std::atomic<qint64> m_firstSampleUs{0};
    bool m_starvedReported = false; // the playing thread's own

    // build() and tearDown() take turns; a track torn down before it was built stays unbuilt.
    std::mutex m_lifeMutex;
    bool m_tornDown = false;
    GstElement* m_decode = nullptr;
    GstElement* m_play = nullptr;
    GstElement* m_appsrc = nullptr;
    // Between the source and the sink, at the entry's level until a fade is asked for.
    GstElement* m_volume = nullptr;
    // The stream time up to which blocks went into the volume element: a fade can only begin
    // after what it already let through.
    std::atomic<guint64> m_fedUpToNs{0};
};

// The caps of the decoded audio (a new reference).
GstCaps* decodedCaps();

} // namespace lq::gst
