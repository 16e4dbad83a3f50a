/*
 * Tests fetchStatus, which connects to a status server, reads one line-framed JSON-RPC answer and
 * turns it into a ServerStatus of streams with their format, buffer and clients, or returns
 * nothing and fills an error text. Each test starts a FakeServer that sends fixed bytes (and in
 * one case hangs up at once), then calls fetchStatus with host, port and a bound in milliseconds.
 * On success the fields of the parsed streams and clients are checked; on failure the error must
 * name the reason and the address that was asked. kStatus is the full answer, and line() fits any
 * JSON to the one-line framing.
 */
#include "playback/snapcast/StatusClient.h"
#include "tests/playback/FakeSnapcastServer.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

using namespace lq::snapcast;
using lq::test::FakeServer;

namespace {

// A status as the server sends it: a pipe stream "bells" with two players (one gone), a tcp
// stream "yard" with one, and a group on a stream the server no longer has.
const QByteArray kStatus = R"({"id":1,"jsonrpc":"2.0","result":{"server":{
 "groups":[
  {"id":"g1","stream_id":"bells","clients":[
    {"id":"aa","connected":true,"config":{"latency":20,"name":""},"host":{"name":"hall"}},
    {"id":"bb","connected":false,"config":{"latency":0,"name":"canteen"},"host":{"name":"pi2"}}]},
  {"id":"g2","stream_id":"yard","clients":[
    {"id":"cc","connected":true,"config":{"latency":0,"name":""},"host":{"name":"yard"}}]},
  {"id":"g3","stream_id":"gone","clients":[
    {"id":"dd","connected":true,"config":{"latency":0,"name":""},"host":{"name":"x"}}]}],
 "server":{"snapserver":{"version":"0.26.0"}},
 "streams":[
  {"id":"bells","status":"idle","uri":{"scheme":"pipe","host":"","path":"/run/snap/bells",
   "query":{"name":"bells","sampleformat":"44100:16:2","buffer":"1200"}}},
  {"id":"yard","status":"playing","uri":{"scheme":"tcp","host":"127.0.0.1:4953","path":"",
   "query":{"name":"yard","mode":"server"}}}]}}})";

// Puts a multi-line JSON text on one line and ends it with CRLF, because an answer is taken only
// as a whole line; kStatus sent as written would be cut at its first newline.
QByteArray line(QByteArray json)
{
    return json.replace('\n', ' ') + "\r\n";
}

} // namespace

class TestSnapcastStatus : public QObject
{
    Q_OBJECT
private slots:
    // A notification line comes first, so this also checks that the client skips lines that are
    // not the answer to its request.
    void readsStreamsClientsAndBuffer()
    {
        // A notification that comes before the answer is not taken for it.
        FakeServer server(line(R"({"jsonrpc":"2.0","method":"Client.OnConnect","params":{"id":"zz"}})") +
                          line(kStatus));
        QString error;
        const std::optional<ServerStatus> status =
            fetchStatus(QStringLiteral("127.0.0.1"), server.port(), 2000, &error);
        // Prints the client's own error text when nothing came back, so a failure here shows why.
        QVERIFY2(status, qPrintable(error));
        QCOMPARE(status->version, QStringLiteral("0.26.0"));
        QCOMPARE(status->streams.size(), 2);
        const Stream* bells = status->stream(QStringLiteral("bells"));
        QVERIFY(bells);
        QCOMPARE(bells->scheme, QStringLiteral("pipe"));
        QCOMPARE(bells->path, QStringLiteral("/run/snap/bells"));
        // The query's "44100:16:2" is read as rate, bits and channels.
        QCOMPARE(bells->format, (SampleFormat{44100, 16, 2}));
        QCOMPARE(bells->bufferMs, std::optional<int>(1200));
        QCOMPARE(bells->clients.size(), 2);
        // Both clients are listed under the stream, but only "aa" has connected set, so one counts
        // as connected.
        QCOMPARE(bells->connectedClients(), 1);
        // An empty config name falls back to the host's name ("hall"); a set config name
        // ("canteen") is used over the host name.
        QCOMPARE(bells->clients[0].name, QStringLiteral("hall"));
        QCOMPARE(bells->clients[0].latencyMs, 20);
        QCOMPARE(bells->clients[1].name, QStringLiteral("canteen"));
        const Stream* yard = status->stream(QStringLiteral("yard"));
        QVERIFY(yard);
        QCOMPARE(yard->scheme, QStringLiteral("tcp"));
        QCOMPARE(yard->host, QStringLiteral("127.0.0.1:4953"));
        // No format named: the server's default; no buffer named: unknown, not guessed here.
        QCOMPARE(yard->format, (SampleFormat{48000, 16, 2}));
        QCOMPARE(yard->bufferMs, std::nullopt);
        QCOMPARE(yard->connectedClients(), 1);
        // Group g3 points at a stream that is not in the streams list, so its client gives rise to
        // no stream of its own.
        QVERIFY(!status->stream(QStringLiteral("gone")));
    }

    // Each row holds the raw bytes the server sends, whether it hangs up right after, and a phrase
    // the error text must contain.
    void badAnswers_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("closeAtOnce");
        QTest::addColumn<QString>("says");
        QTest::newRow("garbage") << QByteArray("HTTP/1.1 400 Bad Request\r\n") << false
                                 << QStringLiteral("不是 JSON-RPC");
        // A JSON-RPC error object: its message is expected to be carried into the error text.
        QTest::newRow("json-rpc error")
            << line(R"({"id":1,"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"}})")
            << false << QStringLiteral("Method not found");
        QTest::newRow("no server") << line(R"({"id":1,"jsonrpc":"2.0","result":{}})") << false
                                   << QStringLiteral("没有服务器状态");
        // A stream with an id but no uri fails the whole fetch instead of being skipped.
        QTest::newRow("stream without uri")
            << line(R"({"id":1,"result":{"server":{"groups":[],"streams":[{"id":"a"}]}}})") << false
            << QStringLiteral("缺少 id 或 uri");
        // A bit depth of 12 is refused, and the error quotes the sample format as given.
        QTest::newRow("bad sample format")
            << line(
                   R"({"id":1,"result":{"server":{"groups":[],"streams":[{"id":"a","uri":{"scheme":"pipe","query":{"sampleformat":"48000:12:2"}}}]}}})")
            << false << QStringLiteral("48000:12:2");
        // A client object without a connected field fails the fetch, and the error names that
        // field.
        QTest::newRow("client without connected")
            << line(
                   R"({"id":1,"result":{"server":{"groups":[{"stream_id":"a","clients":[{"id":"x"}]}],"streams":[{"id":"a","uri":{"scheme":"pipe"}}]}}})")
            << false << QStringLiteral("connected");
        // Empty reply with an immediate hang-up, told apart from the next row, where the server
        // keeps the line open and stays silent.
        QTest::newRow("hangs up") << QByteArray() << true << QStringLiteral("断开");
        QTest::newRow("never answers") << QByteArray() << false << QStringLiteral("没有回答");
        // A line without its end is no answer yet: waited for until the bound.
        QTest::newRow("half a line") << QByteArray(R"({"id":1,"result":)") << false
                                     << QStringLiteral("没有回答");
    }
    // Every row runs against a 300 ms bound, so the silent and half-line servers must end at that
    // bound rather than wait on the socket.
    void badAnswers()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, closeAtOnce);
        QFETCH(QString, says);
        FakeServer server(reply, closeAtOnce);
        QString error;
        QElapsedTimer took;
        took.start();
        QVERIFY(!fetchStatus(QStringLiteral("127.0.0.1"), server.port(), 300, &error));
        QVERIFY2(error.contains(says), qPrintable(error));
        // Every error names the host and port that were asked, so a log line shows which server
        // failed.
        QVERIFY2(error.contains(QStringLiteral("127.0.0.1:%1").arg(server.port())), qPrintable(error));
        // The bound holds for a server that keeps the line open and says nothing.
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
    }

    // The probe takes a free local port and is destroyed at the end of the inner block, leaving a
    // port with no listener, so the connection is refused.
    void serverThatIsNotThere()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        QString error;
        QVERIFY(!fetchStatus(QStringLiteral("127.0.0.1"), port, 1000, &error));
        QVERIFY2(error.contains(QStringLiteral("无法连接")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestSnapcastStatus)
#include "tst_snapcaststatus.moc"
