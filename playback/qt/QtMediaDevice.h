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
// Start on time: Qt Multimedia (GStreamer, PulseAudio) is heard 140-220 ms after play(), most of
// it the audio sink's fixed latency, which loading the file ahead does not shorten; and a file
// loaded ahead and played later stalls on this stack (it is heard only at its end). So a
// prepared track is started on a second, standby player kStartLeadMs before its moment, from
// scratch like any other start, and is heard just after that moment; the open() of its path at
// that moment takes it over while the player that was playing is stopped only then.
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

    // How long before its moment a prepared track is started: a little less than the shortest
    // play()-to-sound time measured on a PulseAudio null sink (about 140 ms), so the sound never
    // comes before the moment.
    static constexpr int kStartLeadMs = 120;
    // A track started ahead that no open() takes over by this long after its moment (its entry
    // was changed or removed in the last second) is stopped.
    static constexpr int kClaimGraceMs = 250;

    // The path started or about to be started ahead (empty when none); for tests.
    QString preparedPath() const { return m_pendingPath.isEmpty() ? m_standby->path : m_pendingPath; }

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
        QString path; // the source set on the player, empty when none
    };

    void connectDeck(Deck& deck);
    static void unload(Deck& deck);
    void startAhead();
    void dropStandby();
    void onError(QMediaPlayer::Error error, const QString& text);
    void setError(const QString& text);

    std::unique_ptr<Deck> m_active;
    std::unique_ptr<Deck> m_standby;
    QTimer m_startTimer;   // fires kStartLeadMs before the prepared moment
    QTimer m_claimTimer;   // fires kClaimGraceMs after it
    QString m_pendingPath; // prepared, not started yet
    QString m_path;
    QString m_error;
};

} // namespace lq
