#pragma once

#include "playback/core/MediaDevice.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace lq {

// The media device on Qt Multimedia. Mode and errors are derived so that a file that cannot
// be played always ends in Mode::Error with a text naming the file, never in a state the
// player would wait on for ever.
//
// Start on time: Qt Multimedia (GStreamer, PulseAudio) is heard 150-400 ms after play() of a
// fresh source, most of it building the pipeline and the audio sink's fixed latency; a source
// only loaded ahead and played later stalls on this stack (it is heard at its end). A pipeline
// that has played and is paused, though, resumes in a steady 135-170 ms. So a prepared track is
// started ahead on a second, standby player, muted; as soon as it runs it is paused and rewound
// to its start; it is unmuted and resumed kStartLeadMs before its moment and heard just after.
// The open() of its path at that moment takes it over, and only then is the player that was
// playing stopped. A track opened without preparation goes the same way at once (muted start,
// rewind, resume): heard 400-470 ms after play(), but never lost to a stalled start.
class QtMediaDevice : public QObject, public MediaDevice
{
    Q_OBJECT
public:
    explicit QtMediaDevice(QObject* parent = nullptr);
    ~QtMediaDevice() override;

    void close() override;
    QString open(const QString& path) override;
    void play() override;
    void prepare(const QString& path, int msecsUntilStart) override;
    Mode mode() override;
    QString errorText() const override { return m_error; }

    // How long before its moment a parked track is resumed: a little less than the shortest
    // resume-to-sound time measured on a PulseAudio null sink (about 135 ms), so the sound never
    // comes before the moment.
    static constexpr int kStartLeadMs = 125;
    // How long before its moment a prepared track starts warming up (muted).
    static constexpr int kWarmAheadMs = 950;
    // A track started ahead that no open() takes over by this long after its moment (its entry
    // was changed or removed in the last second) is stopped.
    static constexpr int kClaimGraceMs = 250;
    // How many times a track that reads as ended before it ever ran is started again. Qt 6.4's
    // GStreamer player seeks while it sets a new source, with the end of the segment taken from
    // a duration the pipeline does not know yet (0); when the file is read before that seek
    // lands (a few milliseconds' delay of the caller is enough) the track ends at once, silent.
    // Started again it seeks with the known duration and plays whole. A file with no sound in
    // it ends the same way every time, and counts as ended after the retries.
    static constexpr int kFalseEndRetries = 3;
    // A track started again that has not run after this long is loaded afresh (or, after the
    // retries, stopped): it must never stay "playing" without playing.
    static constexpr int kRestartWaitMs = 1500;

    // How many times a track was started again after a false end; for tests.
    int falseEndRestarts() const { return m_falseEndRestarts; }

    // The path being got ready or started ahead (empty when none); for tests.
    QString preparedPath() const { return m_standby->path; }

Q_SIGNALS:
    // The answer of mode() may have changed. The player polls and does not need this; it is
    // there for a caller that wants to react sooner than the next poll.
    void modeChanged();

private:
    // One player with its own output; the device holds two and swaps them.
    struct Deck
    {
        QMediaPlayer player;
        QAudioOutput output;
        QString path;            // the source set on the player, empty when none
        bool ran = false;        // its position has moved since the source was set
        int falseEnds = 0;       // ends before it ran, started again
        bool restarting = false; // started again after such an end, not running yet
        int startId = 0;         // counts sources and restarts, so a late check can tell it is stale
    };

    void connectDeck(Deck& deck);
    static void load(Deck& deck, const QString& path);
    static void unload(Deck& deck);
    bool restartFalseEnd(Deck& deck);
    void watchRestart(Deck& deck);
    void checkRestart(Deck& deck);
    void warmUp();
    void park();
    void startAhead();
    void activeRuns();
    void dropStandby();
    void onError(QMediaPlayer::Error error, const QString& text);
    void setError(const QString& text);

    std::unique_ptr<Deck> m_active;
    std::unique_ptr<Deck> m_standby;
    // The standby deck's way to its moment.
    enum class Standby
    {
        Idle,
        Waiting, // prepared, not warming yet
        Warming, // playing muted until it runs
        Parked,  // paused at its start, unmuted
        Started  // resumed for its moment, waiting for open()
    };
    Standby m_phase = Standby::Idle;
    // The active deck was started from scratch and plays muted until it runs (then rewound,
    // unmuted and resumed): a fresh start can stall for a second on this back-end, a resume
    // does not.
    bool m_activeWarming = false;
    bool m_activeResuming = false; // paused for the moment between the rewind and the resume
    QTimer m_warmTimer;            // fires kWarmAheadMs before the prepared moment
    QTimer m_startTimer;           // fires kStartLeadMs before it
    QTimer m_claimTimer;           // fires kClaimGraceMs after it
    QString m_path;
    QString m_error;
    int m_falseEndRestarts = 0;
};

} // namespace lq
