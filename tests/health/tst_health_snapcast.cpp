// The Snapcast outputs' health read from their servers: a fake control port on loopback.
#include "health/snapcast/ServerSnapcastSource.h"
#include "tests/playback/FakeSnapcastServer.h"

#include <QTcpServer>
#include <QTest>

using namespace lq::health;
using lq::test::FakeServer;

namespace {

const QByteArray kStatus = R"({"id":1,"jsonrpc":"2.0","result":{"server":{"groups":[
  {"stream_id":"bells","clients":[
    {"id":"a","connected":true,"config":{"name":"hall"},"host":{"name":"pi1"}},
    {"id":"b","connected":false,"config":{"name":""},"host":{"name":"pi2"}}]},
  {"stream_id":"bells","clients":[
    {"id":"c","connected":true,"config":{"name":""},"host":{"name":"canteen"}}]}],
 "server":{},"streams":[
  {"id":"bells","uri":{"scheme":"pipe","path":"/tmp/f","query":{}}},
  {"id":"quiet","uri":{"scheme":"pipe","path":"/tmp/g","query":{}}}]}}})";

QByteArray line(QByteArray json)
{
    return json.replace('\n', ' ') + "\r\n";
}

} // namespace

class TestHealthSnapcast : public QObject
{
    Q_OBJECT
private slots:
    void readsEachOutput()
    {
        FakeServer server(line(kStatus));
        quint16 down = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            down = probe.serverPort();
        }
        const QString at = QStringLiteral("snapcast:127.0.0.1:%1/").arg(server.port());
        const QString gone = QStringLiteral("snapcast:127.0.0.1:%1/bells").arg(down);
        ServerSnapcastSource source(1000);
        const QList<SnapcastState> states =
            source.read({at + "bells", at + "quiet", at + "none", gone, QStringLiteral("snapcast:nohost")});
        QCOMPARE(states.size(), 5);

        // Players of every group on the stream; the name set for a player, else its host's.
        QCOMPARE(states[0], (SnapcastState{at + "bells", true, true, {}, 3, {"hall", "canteen"}}));
        QCOMPARE(states[1], (SnapcastState{at + "quiet", true, true, {}, 0, {}}));
        QCOMPARE(snapcastProblems(states[1]), QStringList{at + "quiet no client connected"});
        QVERIFY(states[2].server && !states[2].stream);
        QCOMPARE(states[2].error, QStringLiteral("no stream none"));
        QVERIFY(!states[3].server);
        QVERIFY2(states[3].error.contains(QStringLiteral("无法连接")), qPrintable(states[3].error));
        QVERIFY(!states[4].server);
        QCOMPARE(states[4].error, QStringLiteral("not HOST:PORT/STREAM"));
    }
};

QTEST_GUILESS_MAIN(TestHealthSnapcast)
#include "tst_health_snapcast.moc"
