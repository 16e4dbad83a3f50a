// The SNTP offset against a small time server of the test's own on 127.0.0.1: a known offset,
// an answer too late, garbage and answers that do not echo the request, and no server named.
#include "health/core/Sntp.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace lq;
using namespace lq::health;

namespace {

// Answers each request on 127.0.0.1 as `behaviour` says, on a thread of its own.
class TinyTimeServer
{
public:
    // Each value picks how serve() answers. Garbage sends only invalid packets, GarbageThenGood
    // sends one bad packet before a valid one, WrongEcho sends a valid answer with the wrong
    // origin stamp, and Unsynchronised sends one with stratum 0.
    enum class Behaviour { Offset, Late, Garbage, WrongEcho, Unsynchronised, GarbageThenGood };

    // The socket is bound and the serving thread is running before the constructor returns, so
    // address() can be used at once.
    TinyTimeServer(Behaviour b, qint64 offsetMs, int delayMs = 0) : m_behaviour(b), m_offsetMs(offsetMs), m_delayMs(delayMs)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname then reads back.
        addr.sin_port = 0;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The thread sees m_stop within one 50 ms poll, plus any delay it is sleeping through, up to
    // 1500 ms in the too late row. Only after the join is the socket closed, so the thread never
    // uses a closed descriptor.
    ~TinyTimeServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // Counts only datagrams of at least 48 bytes; anything shorter is dropped without being
    // counted.
    int requests() const { return m_requests; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd pfd{m_fd, POLLIN, 0};
            // The 50 ms poll timeout lets the loop check m_stop even when no request arrives.
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            char buf[512];
            sockaddr_in from = {};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // 48 bytes is an NTP header; the request's transmit stamp at byte 40 is read below.
            if (n < 48)
                continue;
            ++m_requests;
            const QByteArray req(buf, int(n));
            // Each answer goes back to the address the request came from.
            const auto reply = [&](const QByteArray& p) {
                ::sendto(m_fd, p.constData(), size_t(p.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
            };
            // Two answers and neither is valid: 24 bytes of text, which is too short, and 48 bytes
            // all set. No good answer follows, so the client must give up at its timeout.
            if (m_behaviour == Behaviour::Garbage) {
                reply(QByteArray("not a time packet at all"));
                reply(QByteArray(48, '\xff'));
                continue;
            }
            // A 60-byte packet comes first. The client has to pass over it and keep waiting within
            // the same exchange, as the single counted request shows.
            if (m_behaviour == Behaviour::GarbageThenGood)
                reply(QByteArray(60, '\x01'));
            if (m_delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
            QByteArray p(48, '\0');
            // The first byte follows NTP: leap indicator 0, version 4, mode 4 (server).
            p[0] = char((0 << 6) | (4 << 3) | 4); // server
            // Stratum 0 marks an unsynchronised server, 2 a synchronised one.
            p[1] = char(m_behaviour == Behaviour::Unsynchronised ? 0 : 2);
            const quint64 origin = qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(req.constData()) + 40);
            // The request's transmit stamp comes back as the reply's origin stamp at byte 24,
            // which ties the answer to its request; WrongEcho shifts it by 12345.
            qToBigEndian<quint64>(m_behaviour == Behaviour::WrongEcho ? origin + 12345 : origin,
                                  reinterpret_cast<uchar*>(p.data()) + 24);
            // The receive stamp (byte 32) and the transmit stamp (byte 40) are the same instant:
            // the current time plus the offset, taken after any delay.
            const quint64 now = sntp::toNtp(QDateTime::currentMSecsSinceEpoch() + m_offsetMs);
            qToBigEndian<quint64>(now, reinterpret_cast<uchar*>(p.data()) + 32);
            qToBigEndian<quint64>(now, reinterpret_cast<uchar*>(p.data()) + 40);
            reply(p);
        }
    }

    Behaviour m_behaviour;
    qint64 m_offsetMs;
    int m_delayMs;
    int m_fd = -1;
    quint16 m_port = 0;
    // Both are shared between the test's thread and the serving thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

} // namespace

// Lets the enum and the optional serve as data-table columns.
Q_DECLARE_METATYPE(TinyTimeServer::Behaviour)
Q_DECLARE_METATYPE(std::optional<double>)

class TestHealthSntp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void timestampsRoundTrip();
    void offsetAgainstTheServer_data();
    void offsetAgainstTheServer();
    void noServerNamedAsksNobody();
};

void TestHealthSntp::timestampsRoundTrip()
{
    const qint64 ms = QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0, 250), Qt::UTC).toMSecsSinceEpoch();
    QCOMPARE(sntp::toUnixMs(sntp::toNtp(ms)), ms);
    // NTP counts seconds from 1900 in its upper 32 bits, so the Unix epoch lands at 2208988800 s,
    // the number of seconds from 1900 to 1970.
    QCOMPARE(sntp::toNtp(0) >> 32, quint64(2208988800ULL));
}

void TestHealthSntp::offsetAgainstTheServer_data()
{
    QTest::addColumn<TinyTimeServer::Behaviour>("behaviour");
    QTest::addColumn<qint64>("serverOffsetMs");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<std::optional<double>>("expected"); // seconds; nothing: no answer
    using B = TinyTimeServer::Behaviour;
    QTest::newRow("5 s ahead") << B::Offset << qint64(5000) << 0 << std::optional<double>(5.0);
    QTest::newRow("2.5 s behind") << B::Offset << qint64(-2500) << 0 << std::optional<double>(-2.5);
    QTest::newRow("in step") << B::Offset << qint64(0) << 0 << std::optional<double>(0.0);
    // The tiny server stamps its answer after the delay, so the delay looks like a way back
    // as long as the way there: half of it shows as offset. Still well inside the timeout.
    QTest::newRow("slow but in time") << B::Offset << qint64(3000) << 200 << std::optional<double>(3.1);
    // A 1500 ms delay exceeds the 1000 ms timeout, so nothing counts. In the row above (200 ms
    // delay): t1=0, t2=t3=3200, t4=200, so the offset is ((3200-0)+(3200-200))/2 = 3100 ms.
    QTest::newRow("too late") << B::Offset << qint64(3000) << 1500 << std::optional<double>();
    QTest::newRow("garbage") << B::Garbage << qint64(0) << 0 << std::optional<double>();
    // Expects 4.0 from the valid answer after the bad packet, within one request.
    QTest::newRow("garbage, then a good answer") << B::GarbageThenGood << qint64(4000) << 0
                                                 << std::optional<double>(4.0);
    // An answer whose echo does not match is rejected even though its stamps are valid.
    QTest::newRow("not our request") << B::WrongEcho << qint64(0) << 0 << std::optional<double>();
    QTest::newRow("unsynchronised server") << B::Unsynchronised << qint64(0) << 0 << std::optional<double>();
}

void TestHealthSntp::offsetAgainstTheServer()
{
    QFETCH(TinyTimeServer::Behaviour, behaviour);
    QFETCH(qint64, serverOffsetMs);
    QFETCH(int, delayMs);
    QFETCH(std::optional<double>, expected);
    TinyTimeServer server(behaviour, serverOffsetMs, delayMs);
    SntpOffsetSource source(1000);
    source.setServer(server.address());
    QElapsedTimer t;
    t.start();
    const std::optional<double> got = source.offset();
    QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed()))); // the timeout bounds it
    // offset() sends exactly one request and does not retry, even after garbage or a late answer.
    QCOMPARE(server.requests(), 1);
    QCOMPARE(got.has_value(), expected.has_value());
    // 0.1 s of tolerance covers scheduling and the loopback round trip.
    if (expected)
        QVERIFY2(std::abs(*got - *expected) < 0.1, qPrintable(QString::number(*got)));
}

void TestHealthSntp::noServerNamedAsksNobody()
{
    // A live server is listening, so zero requests proves that nothing is sent while no server is
    // named.
    TinyTimeServer server(TinyTimeServer::Behaviour::Offset, 5000);
    SntpOffsetSource source(500);
    QVERIFY(!source.offset());
    // A name made only of blanks still counts as no server.
    source.setServer("   ");
    QVERIFY(!source.offset());
    // Gives a stray packet time to arrive before the requests are counted.
    QTest::qWait(100);
    QCOMPARE(server.requests(), 0);
}

QTEST_GUILESS_MAIN(TestHealthSntp)
#include "tst_health_sntp.moc"
