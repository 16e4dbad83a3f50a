#pragma once

#include "playback/snapcast/ServerStatus.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

namespace lq::snapcast {

// Where a stream's sound goes in: the server's named pipe, or its TCP source in server mode.
// The server takes what it is given at its own pace and stamps it by its own clock: the first
// block it reads after the source was (re)opened is stamped from the moment it read it, every
// later one by the count of samples before it, for as long as the source never runs dry. So
// once that first moment is known, the moment each sample is heard follows from its place in
// the feed, and the feed's writer only has to stay ahead of the server's reading.
//
// Every call blocks the calling thread (a worker's), each bounded, and gives up at once when
// `cancelled` turns true.
class FeedSink
{
public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    explicit FeedSink(const std::atomic<bool>& cancelled) : m_cancelled(cancelled) {}
    ~FeedSink();
    FeedSink(const FeedSink&) = delete;
    FeedSink& operator=(const FeedSink&) = delete;

    // Why `stream` cannot be fed from here (a source of another kind, a TCP source that dials
    // out itself), empty when it can.
    static QString unsupported(const Stream& stream);

    // Opens the stream's source; `serverHost` stands in for a TCP source bound to every address.
    QString open(const Stream& stream, const QString& serverHost);
    // Writes `primer` (silence, one of the server's blocks) and finds the moment the server
    // took it: what the feed's timeline is counted from. Nothing, with `error` set, when the
    // server does not take it within kPrimeTimeoutMs.
    std::optional<SteadyTime> prime(const QByteArray& primer, QString* error);
    // Writes all of `data`, waiting while the source is full; false with `error` set when the
    // server went away or the write was cancelled.
    bool write(const QByteArray& data, QString* error);
    void close();

    static constexpr int kPrimeTimeoutMs = 1000;
    static constexpr int kConnectTimeoutMs = 1000;
    // A source that takes nothing for this long is given up: the server stopped reading.
    static constexpr int kStallTimeoutMs = 3000;

private:
    bool waitWritable(int timeoutMs);
    std::optional<SteadyTime> primePipe(const QByteArray& primer, QString* error);

    const std::atomic<bool>& m_cancelled;
    int m_fd = -1;
    bool m_pipe = false;
    QString m_where; // the pipe's path or HOST:PORT, for the error texts
};

} // namespace lq::snapcast
