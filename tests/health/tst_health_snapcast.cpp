// The Snapcast outputs' health read from their servers: a fake control port on loopback; and
// the window's monitor of them, which reads on a worker of its own.
#include "health/core/SnapcastMonitor.h"
#include "health/snapcast/ServerSnapcastSource.h"
#include "storage/ini/IniStore.h"
#include "tests/playback/FakeSnapcastServer.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

using namespace lq;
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

// Servers that answer only when the test lets them: each reading waits for a release.
class HeldSnapcastSource final : public SnapcastSource
{
public:
    QList<SnapcastState> read(const QStringList& outputs) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_asked << outputs.join(u' ');
        }
        gate.acquire();
        QList<SnapcastState> states;
        for (const QString& output : outputs)
            states << SnapcastState{output, true, true, {}, 2, {QStringLiteral("hall")}};
        return states;
    }
    QStringList asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    QSemaphore gate;

private:
    mutable std::mutex m_mutex;
    QStringList m_asked;
};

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

    // One warning for where people look, each output under what is wrong with it; an output
    // with a player connected is not named.
    void warningNamesEachOutputNobodyHears_data()
    {
        QTest::addColumn<QList<SnapcastState>>("states");
        QTest::addColumn<QString>("warning");
        const QString a = QStringLiteral("snapcast:10.0.0.5:1705/bells");
        const QString b = QStringLiteral("snapcast:10.0.0.6:1705/yard");
        const SnapcastState heard{a, true, true, {}, 2, {QStringLiteral("hall")}};
        const SnapcastState nobody{b, true, true, {}, 3, {}};
        const SnapcastState noServer{b, false, false, QStringLiteral("Snapcast 服务器 …：无法连接"), 0, {}};
        const SnapcastState noStream{a, true, false, QStringLiteral("no stream bells"), 0, {}};
        QTest::newRow("no Snapcast output") << QList<SnapcastState>{} << QString();
        QTest::newRow("every output heard") << QList<SnapcastState>{heard} << QString();
        QTest::newRow("players there, none connected")
            << QList<SnapcastState>{heard, nobody} << QStringLiteral("Snapcast 无已连接播放器：10.0.0.6:1705/yard");
        QTest::newRow("no player at all")
            << QList<SnapcastState>{SnapcastState{a, true, true, {}, 0, {}}, nobody}
            << QStringLiteral("Snapcast 无已连接播放器：10.0.0.5:1705/bells、10.0.0.6:1705/yard");
        QTest::newRow("each fault once, in its place")
            << QList<SnapcastState>{noStream, noServer, heard}
            << QStringLiteral("Snapcast 无应答：10.0.0.6:1705/yard；Snapcast 无此流：10.0.0.5:1705/bells");
    }
    void warningNamesEachOutputNobodyHears()
    {
        QFETCH(QList<SnapcastState>, states);
        QFETCH(QString, warning);
        QCOMPARE(snapcastWarning(states), warning);
    }

    // The window's thread never waits for a server: a reading is under way while the caller
    // goes on; what is asked meanwhile is read once after it, with the zones as they are then.
    void theMonitorReadsOnAWorkerOfItsOwn()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString config = dir.filePath(QStringLiteral("Config.ini"));
        const QString bells = QStringLiteral("snapcast:10.0.0.5:1705/bells");
        const QString yard = QStringLiteral("snapcast:10.0.0.5:1705/yard");
        QVERIFY(ini::writeString(config, kZonesSection, QStringLiteral("教学楼"),
                                 QStringLiteral("lqhall,") + bells));
        HeldSnapcastSource source;
        SnapcastMonitor monitor(source, config);
        QSignalSpy changed(&monitor, &SnapcastMonitor::stateChanged);

        monitor.start();
        QTRY_COMPARE_WITH_TIMEOUT(source.asked(), QStringList{bells}, 5000);
        QVERIFY(monitor.isChecking());
        QVERIFY(!monitor.hasState());
        // A zone changed while the server has not answered yet: asked twice, read once more.
        QVERIFY(ini::writeString(config, kZonesSection, QStringLiteral("操场"), yard));
        monitor.checkNow();
        monitor.checkNow();
        source.gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(monitor.hasState(), 5000);
        QCOMPARE(monitor.states(),
                 (QList<SnapcastState>{{bells, true, true, {}, 2, {QStringLiteral("hall")}}}));
        QTRY_COMPARE_WITH_TIMEOUT(source.asked().size(), 2, 5000);
        QCOMPARE(source.asked().last(), bells + u' ' + yard);
        source.gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isChecking(), 5000);
        QCOMPARE(monitor.states().size(), 2);
        QCOMPARE(monitor.states().last().output, yard);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(source.asked().size(), 2);

        // The same answer again is no change.
        source.gate.release();
        monitor.checkNow();
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isChecking(), 5000);
        QCOMPARE(source.asked().size(), 3);
        QCOMPARE(changed.size(), 2);
    }

    // Zones without a Snapcast output ask no server at all.
    void noSnapcastOutputAsksNoServer()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString config = dir.filePath(QStringLiteral("Config.ini"));
        QVERIFY(ini::writeString(config, kZonesSection, QStringLiteral("教学楼"), QStringLiteral("lqhall")));
        HeldSnapcastSource source;
        source.gate.release(10); // a reading, were one made, would not hang the test
        SnapcastMonitor monitor(source, config);
        monitor.start();
        QTRY_VERIFY_WITH_TIMEOUT(monitor.hasState(), 5000);
        QVERIFY(monitor.states().isEmpty());
        QVERIFY(source.asked().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHealthSnapcast)
#include "tst_health_snapcast.moc"
