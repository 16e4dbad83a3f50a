#pragma once

#include "playback/core/MediaDevice.h"

#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <memory>

namespace lq {

class Clock;

namespace snapcast {

class StreamFeed;
struct FeedState;

// A media device that plays into one stream of a Snapcast server: its players, wherever they
// are, sound a bell together. The server plays every sample its buffer after it took it in, so
// a bell announced by prepare() is written ahead by that buffer and its players sound it at the
// moment; an open() without an announcement is sounded a buffer (and a little) late. Once
// written, a bell is the server's: close() stops the feed, but what was already written (up to a
// buffer's worth) is still sounded.
//
// The main thread never waits on the server: each bell's feed (the status asked, the file
// decoded, the source written) runs on a worker of its own and every wait there is bounded. A
// server that is not there, refuses, or has no such stream is the bell's error, with the reason.
class SnapcastDevice : public QObject, public MediaDevice
{
    Q_OBJECT
public:
    SnapcastDevice(const Clock& clock, QString host, quint16 port, QString stream, QObject* parent = nullptr);
    ~SnapcastDevice() override;

    void close() override;
    QString open(const QString& path) override;
    void play() override {}
    void prepare(const QString& path, int msecsUntilStart) override;
    Mode mode() override;
    // The error, or while it plays a note on how it was timed (a buffer that could not be read).
    QString errorText() const override;
    // When its players sound the open track's first sample, as the feed placed it.
    QDateTime firstSampleTime() const override;

    // "snapcast:HOST:PORT/STREAM", for the texts.
    QString name() const;

    // A prepared bell that no open() takes over within this long after its moment is stopped.
    static constexpr int kClaimGraceMs = 1000;
    // An open() of the prepared path this long or more before its moment does not take it.
    static constexpr int kTakeOverEarlyMs = 1500;

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    std::shared_ptr<FeedState> startFeed(const QString& path, SteadyTime moment);
    void cancel(std::shared_ptr<FeedState>& feed);
    void onClaimTimer();

    const Clock& m_clock;
    const QString m_host;
    const quint16 m_port;
    const QString m_stream;
    QThreadPool m_pool;
    std::shared_ptr<FeedState> m_active;
    std::shared_ptr<FeedState> m_prepared;
    QTimer m_claimTimer;
};

// The device the zones make for an output "snapcast:HOST:PORT/STREAM".
std::unique_ptr<MediaDevice> makeSnapcastDevice(const Clock& clock, const QString& host, quint16 port,
                                                const QString& stream);

} // namespace snapcast
} // namespace lq
