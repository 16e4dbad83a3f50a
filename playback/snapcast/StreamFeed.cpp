#include "playback/snapcast/StreamFeed.h"

#include "playback/snapcast/FeedSink.h"
#include "playback/snapcast/PcmDecoder.h"
#include "playback/snapcast/StatusClient.h"

#include <utility>

namespace lq::snapcast {

namespace {

using Nanos = std::chrono::nanoseconds;

Nanos framesToTime(qint64 frames, int rate)
{
    return Nanos(frames * 1'000'000'000LL / rate);
}

// A decoder that falls this far behind the feed is given up.
constexpr int kDecodeTimeoutMs = 5000;
// Silence goes out in blocks of this many frames.
constexpr qint64 kSilenceBlockFrames = 4800;

} // namespace

StreamFeed::StreamFeed(QString host, quint16 port, QString stream, QString path, SteadyTime moment,
                       Report report)
    : m_host(std::move(host)), m_port(port), m_stream(std::move(stream)), m_path(std::move(path)),
      m_moment(moment), m_report(std::move(report))
{
}

void StreamFeed::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_cond.notify_all();
}

bool StreamFeed::waitUntil(SteadyTime until)
{
    std::unique_lock lock(m_mutex);
    m_cond.wait_until(lock, until, [this] { return m_cancelled.load(); });
    return !m_cancelled;
}

void StreamFeed::send(const Event& event)
{
    if (!m_cancelled)
        m_report(event);
}

void StreamFeed::fail(const QString& text)
{
    send({Event::Kind::Failed, text, {}});
}

void StreamFeed::run()
{
    QString error;
    const std::optional<ServerStatus> status = fetchStatus(m_host, m_port, kStatusTimeoutMs, &error);
    if (!status)
        return fail(error);
    const Stream* stream = status->stream(m_stream);
    if (!stream)
        return fail(QStringLiteral("Snapcast 服务器 %1:%2 没有流 %3").arg(m_host).arg(m_port).arg(m_stream));
    if (const QString why = FeedSink::unsupported(*stream); !why.isEmpty())
        return fail(why);

    QString note;
    const int bufferMs = stream->bufferMs.value_or(kDefaultBufferMs);
    if (!stream->bufferMs)
        note = QStringLiteral("流 %1 的缓冲无法从服务器状态读出，按默认 %2 ms 提前写入")
                   .arg(m_stream)
                   .arg(bufferMs);
    const SampleFormat format = stream->format;
    const int chunkMs = stream->query.value(QStringLiteral("chunk_ms")).toInt() > 0
                            ? stream->query.value(QStringLiteral("chunk_ms")).toInt()
                            : kDefaultChunkMs;

    PcmDecoder decoder;
    if (const QString why = decoder.start(m_path, format); !why.isEmpty())
        return fail(why);

    const Nanos buffer = std::chrono::milliseconds(bufferMs);
    if (!waitUntil(m_moment - buffer - std::chrono::milliseconds(kOpenAheadMs)))
        return;
    FeedSink sink(m_cancelled);
    if (const QString why = sink.open(*stream, m_host); !why.isEmpty())
        return fail(why);
    // The server reads a source it has just accepted only once it is ready for it.
    if (stream->scheme == u"tcp" &&
        !waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(30)))
        return;

    const qint64 primerFrames = qint64(format.rate) * chunkMs / 1000;
    const std::optional<SteadyTime> primed =
        sink.prime(QByteArray(primerFrames * format.bytesPerFrame(), '\0'), &error);
    if (!primed)
        return fail(error);
    // The server stamps the first block it takes with the moment it took it less the block's
    // length (the moment the block would have begun, had it come in as it played).
    const SteadyTime zero = *primed - std::chrono::milliseconds(chunkMs);
    // The frame the players sound at the moment; a feed that could not be opened early enough
    // starts right after the primer, late by the difference.
    const qint64 bellFrame =
        qMax(primerFrames, qint64(std::chrono::duration_cast<Nanos>(m_moment - buffer - zero).count()) *
                               format.rate / 1'000'000'000LL);
    const SteadyTime heardFirst = zero + framesToTime(bellFrame, format.rate) + buffer;
    send({Event::Kind::Started, note, heardFirst});

    qint64 written = primerFrames;
    while (written < bellFrame) {
        const qint64 n = qMin(kSilenceBlockFrames, bellFrame - written);
        if (!sink.write(QByteArray(n * format.bytesPerFrame(), '\0'), &error))
            return fail(error);
        written += n;
    }
    for (;;) {
        error.clear();
        const QByteArray block = decoder.next(kDecodeTimeoutMs, &error);
        if (!error.isEmpty())
            return fail(error);
        if (block.isEmpty())
            break;
        if (!sink.write(block, &error))
            return fail(error);
        written += block.size() / format.bytesPerFrame();
    }
    // The server reads what is left and then finds the source closed.
    sink.close();
    if (waitUntil(zero + framesToTime(written, format.rate) + buffer))
        send({Event::Kind::Ended, {}, {}});
}

} // namespace lq::snapcast
