#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace lq::snapcast {

// One bell into one Snapcast stream, run on a worker thread from start to end: asks the
// server for the stream (its source, format and buffer), decodes the file, opens the source a
// little before the bell's moment less the buffer, and writes silence up to the sample that the
// players sound at the moment, then the bell. Reports from the worker's thread.
class StreamFeed
{
public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    struct Event
    {
        enum class Kind
        {
            Started, // written; `heardAt` is when the players sound its first sample
            Ended,   // its last sample has been sounded
            Failed   // `text` says why
        };
        Kind kind = Kind::Started;
        QString text; // Started: a note on how it was timed (a buffer not read), else empty
        SteadyTime heardAt{};
    };
    using Report = std::function<void(const Event&)>;

    StreamFeed(QString host, quint16 port, QString stream, QString path, SteadyTime moment, Report report);

    const QString& path() const { return m_path; }
    SteadyTime moment() const { return m_moment; }

    // Runs to the end (or until cancelled); reports nothing more once cancelled.
    void run();
    void cancel();

    // The buffer taken when the server's status does not tell the stream's: the server's own
    // default.
    static constexpr int kDefaultBufferMs = 1000;
    // How long before the first sample to be written the source is opened: the server takes up
    // to 100 ms to read a pipe that had no writer, and a TCP connection is accepted first.
    static constexpr int kOpenAheadMs = 250;
    // The server's block length when its status does not say.
    static constexpr int kDefaultChunkMs = 20;

private:
    // Waits until `until` or the cancel; true when the time came.
    bool waitUntil(SteadyTime until);
    void send(const Event& event);
    void fail(const QString& text);

    const QString m_host;
    const quint16 m_port;
    const QString m_stream;
    const QString m_path;
    const SteadyTime m_moment;
    const Report m_report;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::condition_variable m_cond;
};

} // namespace lq::snapcast
