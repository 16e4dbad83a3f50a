#include "playback/snapcast/SnapcastDevice.h"

#include "platform/core/Clock.h"
#include "playback/snapcast/StreamFeed.h"
#include "tests/playback/FakeSnapcastServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace lq;
using namespace lq::snapcast;
using lq::test::FakeServer;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = 4; // 16 bit, two channels
// A long block, so that the server's stamp of the first block (its length before the moment
// it was read) is told apart from any timing noise.
constexpr int kChunkMs = 200;
// How far the feed's own finding of the moment the server took its first block may be from the
// test's (two threads on a busy machine); well under a block.
constexpr int kSlackMs = 80;

QByteArray statusWith(const QString& uri)
{
    return QStringLiteral(
               R"({"id":1,"jsonrpc":"2.0","result":{"server":{"groups":[],"server":{},"streams":[{"id":"bells","status":"idle","uri":%1}]}}})")
               .arg(uri)
               .toUtf8() +
           "\r\n";
}

QString uriJson(const QString& scheme, const QString& host, const QString& path, const QString& extraQuery)
{
    return QStringLiteral(
               R"({"scheme":"%1","host":"%2","path":"%3","query":{"name":"bells","chunk_ms":"%4","sampleformat":"48000:16:2"%5}})")
        .arg(scheme, host, path)
        .arg(kChunkMs)
        .arg(extraQuery);
}

// A bell in the stream's own format, so it reaches the feed sample for sample: a square wave
// that is loud from its first sample on.
QByteArray bellSamples(int frames)
{
    QByteArray pcm(frames * kFrame, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const qint16 v = (i / 24) % 2 ? -8000 : 8000;
        qToLittleEndian(v, pcm.data() + i * kFrame);
        qToLittleEndian(v, pcm.data() + i * kFrame + 2);
    }
    return pcm;
}

QString writeWav(const QString& path, const QByteArray& pcm)
{
    QByteArray h("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0", 24);
    char b[4];
    qToLittleEndian(quint32(kRate), b);
    h.append(b, 4);
    qToLittleEndian(quint32(kRate * kFrame), b);
    h.append(b, 4);
    h.append("\x04\0\x10\0data", 8);
    qToLittleEndian(quint32(pcm.size()), b);
    h.append(b, 4);
    qToLittleEndian(quint32(h.size() - 8 + pcm.size()), h.data() + 4);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(h + pcm) != h.size() + pcm.size())
        return {};
    return path;
}

// The server's side of a source, on a thread of its own: waits for the feed's first bytes (a
// pipe's lie a while: the server looks at a pipe only every so often; a TCP source's are taken
// as they come), takes one block as the server does and notes when, then reads the rest to the
// end.
class SourceReader
{
public:
    // A pipe to read, or (empty path) a TCP source to listen on.
    explicit SourceReader(QString fifo) : m_fifo(std::move(fifo))
    {
        if (m_fifo.isEmpty()) {
            m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len);
            ::listen(m_listen, 1);
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
            m_port = ntohs(a.sin_port);
        } else {
            ::mkfifo(m_fifo.toLocal8Bit().constData(), 0600);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~SourceReader()
    {
        stop();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    quint16 port() const { return m_port; }
    // Waits for the end of the feed (bounded), or gives up waiting at once.
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    void stop()
    {
        m_stop = true;
        join();
    }

    QByteArray data;
    Steady::time_point tookFirst{};

private:
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        for (int i = 0; i < 500 && !m_stop; ++i) { // 10 s at most
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    void run()
    {
        int fd = -1;
        if (m_fifo.isEmpty()) {
            if (!readable(m_listen))
                return;
            fd = ::accept(m_listen, nullptr, nullptr);
        } else {
            fd = ::open(m_fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd < 0 || !readable(fd))
            return;
        if (!m_fifo.isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const int block = kRate * kChunkMs / 1000 * kFrame;
        QByteArray first(block, '\0');
        const ssize_t n = ::read(fd, first.data(), size_t(block));
        tookFirst = Steady::now();
        data = first.left(qMax<ssize_t>(0, n));
        char buf[65536];
        while (readable(fd)) {
            const ssize_t r = ::read(fd, buf, sizeof buf);
            if (r == 0 || (r < 0 && errno != EAGAIN))
                break;
            if (r > 0)
                data.append(buf, r);
        }
        ::close(fd);
    }

    const QString m_fifo;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class TestSnapcastDevice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void feedsTheSourceAheadByTheBuffer_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<int>("bufferMs"); // 0: not in the status
        QTest::newRow("pipe, buffer in the status") << false << 400;
        QTest::newRow("tcp, buffer in the status") << true << 400;
        QTest::newRow("pipe, buffer not in the status") << false << 0;
    }
    void feedsTheSourceAheadByTheBuffer()
    {
        QFETCH(bool, tcp);
        QFETCH(int, bufferMs);
        const QByteArray bell = bellSamples(kRate / 4);
        const QString path = writeWav(m_dir.filePath(QStringLiteral("bell.wav")), bell);
        QVERIFY(!path.isEmpty());
        SourceReader reader(tcp ? QString() : m_dir.filePath(QStringLiteral("fifo%1").arg(++m_n)));
        const QString buffer = bufferMs ? QStringLiteral(R"(,"buffer":"%1")").arg(bufferMs) : QString();
        FakeServer server(
            statusWith(tcp ? uriJson(QStringLiteral("tcp"), QStringLiteral("0.0.0.0:%1").arg(reader.port()),
                                     QString(), QStringLiteral(R"(,"mode":"server")") + buffer)
                           : uriJson(QStringLiteral("pipe"), QString(),
                                     m_dir.filePath(QStringLiteral("fifo%1").arg(m_n)), buffer)));

        SystemClock clock;
        SnapcastDevice device(clock, QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("bells"));
        const int taken = bufferMs ? bufferMs : StreamFeed::kDefaultBufferMs;
        const int ahead = taken + StreamFeed::kOpenAheadMs + 400;
        const Steady::time_point moment = Steady::now() + std::chrono::milliseconds(ahead);
        device.prepare(path, ahead);
        QTest::qWait(ahead);
        QCOMPARE(device.open(path), QString());
        device.play();
        QCOMPARE(device.mode(), MediaDevice::Mode::Playing);
        // Placed at the moment, by the device's own account too.
        const QDateTime placed = device.firstSampleTime();
        QVERIFY(placed.isValid());
        const qint64 placedOff =
            QDateTime::currentDateTime().msecsTo(placed) -
            std::chrono::duration_cast<std::chrono::milliseconds>(moment - Steady::now()).count();
        QVERIFY2(std::abs(placedOff) < kSlackMs, qPrintable(QString::number(placedOff)));
        QVERIFY2(bufferMs ? device.errorText().isEmpty()
                          : device.errorText().contains(QStringLiteral("默认 1000 ms")),
                 qPrintable(device.errorText()));
        QTRY_COMPARE_WITH_TIMEOUT(device.mode(), MediaDevice::Mode::Stopped, 5000);
        reader.join();

        // What went in: silence, then the bell sample for sample, and nothing after.
        const QByteArray& fed = reader.data;
        qsizetype first = 0;
        while (first < fed.size() && fed[first] == '\0')
            ++first;
        QVERIFY(first < fed.size());
        first -= first % kFrame;
        QCOMPARE(fed.size() - first, bell.size());
        QVERIFY(fed.mid(first) == bell);
        // The players sound what the server took first its buffer after the moment it took it,
        // less a block's length: the bell comes that many samples later.
        const auto heard = reader.tookFirst - std::chrono::milliseconds(kChunkMs) +
                           std::chrono::microseconds(first / kFrame * 1'000'000LL / kRate) +
                           std::chrono::milliseconds(taken);
        const qint64 offMs = std::chrono::duration_cast<std::chrono::milliseconds>(heard - moment).count();
        QVERIFY2(std::abs(offMs) < kSlackMs, qPrintable(QStringLiteral("heard %1 ms from the moment").arg(offMs)));
    }

    void failsWithTheReason_data()
    {
        QTest::addColumn<QString>("uri"); // empty: no server at all
        QTest::addColumn<QString>("says");
        const QString fifo = m_dir.filePath(QStringLiteral("unread"));
        ::mkfifo(fifo.toLocal8Bit().constData(), 0600);
        QTest::newRow("no server") << QString() << QStringLiteral("无法连接");
        QTest::newRow("no such stream") << QStringLiteral("other") << QStringLiteral("没有流 bells");
        QTest::newRow("a source of another kind")
            << uriJson(QStringLiteral("process"), QString(), QStringLiteral("/usr/bin/x"), QString())
            << QStringLiteral("只能写入 pipe 或 tcp");
        QTest::newRow("tcp source that dials out")
            << uriJson(QStringLiteral("tcp"), QStringLiteral("127.0.0.1:1"), QString(),
                       QStringLiteral(R"(,"mode":"client")"))
            << QStringLiteral("mode=client");
        QTest::newRow("pipe on another machine")
            << uriJson(QStringLiteral("pipe"), QString(), m_dir.filePath(QStringLiteral("none")), QString())
            << QStringLiteral("不存在");
        QTest::newRow("pipe nobody reads")
            << uriJson(QStringLiteral("pipe"), QString(), fifo, QString()) << QStringLiteral("没有读取管道");
    }
    void failsWithTheReason()
    {
        QFETCH(QString, uri);
        QFETCH(QString, says);
        const QString path = writeWav(m_dir.filePath(QStringLiteral("f.wav")), bellSamples(4800));
        std::unique_ptr<FakeServer> server;
        quint16 port = 0;
        if (uri.isEmpty()) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        } else {
            const QByteArray status =
                uri == u"other"
                    ? statusWith(uriJson(QStringLiteral("pipe"), QString(), QStringLiteral("/x"), QString()))
                          .replace("\"id\":\"bells\"", "\"id\":\"other\"")
                    : statusWith(uri);
            server = std::make_unique<FakeServer>(status);
            port = server->port();
        }
        SystemClock clock;
        SnapcastDevice device(clock, QStringLiteral("127.0.0.1"), port, QStringLiteral("bells"));
        // A bell wanted at once: open() hands it to a worker and returns.
        QCOMPARE(device.open(path), QString());
        QTRY_COMPARE_WITH_TIMEOUT(device.mode(), MediaDevice::Mode::Error, 8000);
        QVERIFY2(device.errorText().contains(says), qPrintable(device.errorText()));
        QVERIFY2(device.errorText().startsWith(QStringLiteral("snapcast:127.0.0.1:%1/bells").arg(port)),
                 qPrintable(device.errorText()));
    }

    void aSilentServerNeverHoldsTheEventLoop()
    {
        // Accepts and never answers: the bell fails at the status's bound, and meanwhile the
        // device answers at once.
        FakeServer server{QByteArray()};
        SystemClock clock;
        SnapcastDevice device(clock, QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("bells"));
        QElapsedTimer took;
        took.start();
        device.open(m_dir.filePath(QStringLiteral("f.wav")));
        QCOMPARE(device.mode(), MediaDevice::Mode::Playing);
        QVERIFY(took.elapsed() < 500);
        QTRY_COMPARE_WITH_TIMEOUT(device.mode(), MediaDevice::Mode::Error, 8000);
        QVERIFY2(device.errorText().contains(QStringLiteral("没有回答")), qPrintable(device.errorText()));
    }

    void aWithdrawnBellIsNeverWritten()
    {
        const QString path = writeWav(m_dir.filePath(QStringLiteral("w.wav")), bellSamples(4800));
        SourceReader reader(m_dir.filePath(QStringLiteral("withdrawn")));
        FakeServer server(
            statusWith(uriJson(QStringLiteral("pipe"), QString(), m_dir.filePath(QStringLiteral("withdrawn")),
                               QStringLiteral(R"(,"buffer":"300")"))));
        SystemClock clock;
        SnapcastDevice device(clock, QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("bells"));
        device.prepare(path, 900);
        QTest::qWait(200);
        device.prepare(QString(), -1);
        QTest::qWait(1200);
        QCOMPARE(device.mode(), MediaDevice::Mode::NotReady);
        reader.stop();
        QCOMPARE(reader.data.size(), 0);
    }

private:
    QTemporaryDir m_dir;
    int m_n = 0;
};

QTEST_GUILESS_MAIN(TestSnapcastDevice)
#include "tst_snapcastdevice.moc"
