// The zones on the settings page: listed with what 全部 stands for, set and removed with the
// companion's refusals, nothing stored when a change is refused, and the players connected to
// their Snapcast outputs.
#include "WebFixture.h"

#include "playback/core/Zones.h"
#include "tests/playback/FakeSnapcastServer.h"

#include <QTcpServer>

using namespace lq;
using namespace lq::test;

class TstWebZones : public QObject
{
    Q_OBJECT
private:
    // The console under test, made anew in each init() and dropped in cleanup(), so zones stored
    // by one test never reach the next.
    std::unique_ptr<Console> m_console;
    // The admin's logged-in session that every request in these tests goes through.
    std::unique_ptr<Browser> m_admin;

    // Builds a fresh Zones from the console's config file on each call, so it sees whatever the
    // web handlers have just written.
    Zones zones() const { return Zones(m_console->folder.config()); }
    QStringList stored() const
    {
        QStringList out;
        for (const Zone& zone : zones().list()) {
            QStringList outputs;
            for (const OutputAddress& o : zone.outputs)
                outputs << o.toString();
            out << zone.name + u'=' + outputs.join(u',');
        }
        return out;
    }

private slots:
    void init()
    {
        // The user is put into the folder before start(), and logging in must answer with a 303
        // redirect before any test runs.
        m_console = std::make_unique<Console>();
        putUser(m_console->folder, QStringLiteral("admin"), QStringLiteral("s3cret!"), QStringLiteral("1"),
                QString());
        QVERIFY(m_console->start());
        m_admin = std::make_unique<Browser>(m_console->port());
        QCOMPARE(m_admin->login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        Zones z = zones();
        // The starting zone 操场 on sink_b is written directly through Zones, not through the web
        // form, so the starting state does not depend on the save handler under test.
        QVERIFY(z.set(QStringLiteral("操场"), {*OutputAddress::parse(QStringLiteral("sink_b"))}));
    }
    void cleanup()
    {
        // The browser is dropped before the console it talks to.
        m_admin.reset();
        m_console.reset();
    }

    void theSettingsPageListsTheZones()
    {
        const QString page = body(m_admin->get(QStringLiteral("/settings")));
        // The stored zone is shown with its single output.
        QVERIFY(page.contains(QStringLiteral("<tr><td>操场</td><td>sink_b</td>")));
        // 全部 is every output of every zone.
        QVERIFY(page.contains(QStringLiteral("<tr><td>全部</td><td>sink_b</td>")));
        // The page carries the form that zonesAreSetAsTheCompanionSetsThem posts to.
        QVERIFY(page.contains(QStringLiteral("action=\"/settings/zone/save\"")));
        // No Snapcast output, no players.
        QVERIFY(!page.contains(QStringLiteral("Snapcast 播放器")));
    }

    // Each Snapcast output with the players its server says are connected, as lingquanctl
    // status says them; a server that does not answer is marked as the status warns of it.
    void theSettingsPageShowsTheSnapcastPlayers()
    {
        // The canned reply has one group on stream "bells" with two clients, "a" connected and
        // named hall and "b" not connected, and a stream "yard" with no group. That is why bells
        // shows 1 of 2 connected (hall) and yard shows 0 players.
        FakeServer server(
            R"({"id":1,"jsonrpc":"2.0","result":{"server":{"groups":[{"stream_id":"bells","clients":[)"
            R"({"id":"a","connected":true,"config":{"name":"hall"},"host":{"name":"pi1"}},)"
            R"({"id":"b","connected":false,"config":{"name":""},"host":{"name":"pi2"}}]}],)"
            R"("server":{},"streams":[{"id":"bells","uri":{"scheme":"pipe","path":"/f","query":{}}},)"
            R"({"id":"yard","uri":{"scheme":"pipe","path":"/g","query":{}}}]}}})"
            "\r\n");
        // A listener is opened on a free local port and closed at the end of the block, so `down`
        // names a port where nothing listens and a connection there is refused.
        quint16 down = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            down = probe.serverPort();
        }
        // The address ends in "/" so that stream names can be appended to it below.
        const QString at = QStringLiteral("snapcast:127.0.0.1:%1/").arg(server.port());
        const QString gone = QStringLiteral("snapcast:127.0.0.1:%1/bells").arg(down);
        Zones z = zones();
        // 操场 is replaced so that it holds both a local output and the bells stream.
        QVERIFY(z.set(QStringLiteral("操场"), {*OutputAddress::parse(QStringLiteral("sink_b")),
                                               *OutputAddress::parse(at + QStringLiteral("bells"))}));
        QVERIFY(z.set(QStringLiteral("宿舍"),
                      {*OutputAddress::parse(at + QStringLiteral("yard")), *OutputAddress::parse(gone)}));
        const QString page = body(m_admin->get(QStringLiteral("/settings")));
        QVERIFY2(page.contains(QStringLiteral("<h3>Snapcast 播放器</h3>")), qPrintable(page));
        // The template takes %1 as the row's class attribute (empty when the row is healthy), then
        // the output and the status text.
        const QString row = QStringLiteral("<tr%1><td>%2</td><td class=\"wrap\">%3</td></tr>");
        QVERIFY2(page.contains(
                     row.arg(QString(), at + QStringLiteral("bells"), QStringLiteral("已连接 1/2：hall"))),
                 qPrintable(page));
        QVERIFY(page.contains(row.arg(QStringLiteral(" class=\"fault\""), at + QStringLiteral("yard"),
                                      QStringLiteral("没有已连接的播放器（共 0 个）"))));
        // A regular expression is used because the text before the refusal varies ([^<]*), and the
        // address is escaped because its dots would otherwise match any character.
        const QRegularExpression refused(
            QStringLiteral("<tr class=\"fault\"><td>%1</td><td class=\"wrap\">[^<]*无法连接（Connection refused）</td>")
                .arg(QRegularExpression::escape(gone)));
        QVERIFY2(page.contains(refused), qPrintable(page));

        // The today page warns of the streams nobody hears, as the window's status bar does.
        const QString today = body(m_admin->get(QStringLiteral("/")));
        // The unanswered stream comes before the one with no players; %1 is the dead port and %2
        // the fake server's port.
        const QString warning = QStringLiteral("<li class=\"fault\">Snapcast 无应答：127.0.0.1:%1/bells；"
                                               "Snapcast 无已连接播放器：127.0.0.1:%2/yard</li>")
                                    .arg(down)
                                    .arg(server.port());
        QVERIFY2(today.contains(warning), qPrintable(today));
        // With 宿舍 removed, yard and the dead output are gone, and bells still has hall connected,
        // so nothing is left to warn of.
        QVERIFY(z.remove(QStringLiteral("宿舍")));
        QVERIFY2(!body(m_admin->get(QStringLiteral("/"))).contains(QStringLiteral("Snapcast")), qPrintable(today));
    }

    // Each row posts a name and an outputs text and gives the expected status and the stored zones
    // afterwards: 303 is the redirect on success, and every refusal is a 400 that leaves 操场=sink_b
    // alone.
    void zonesAreSetAsTheCompanionSetsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("outputs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("after");
        const QStringList unchanged{QStringLiteral("操场=sink_b")};
        QTest::newRow("a new zone") << "教学楼"
                                    << "sink_a" << 303
                                    << QStringList{QStringLiteral("操场=sink_b"),
                                                   QStringLiteral("教学楼=sink_a")};
        // The outputs text is split at commas with the blanks trimmed, so "sink_a, snapcast…" is
        // stored as two outputs without the space.
        QTest::newRow("two outputs, one a stream")
            << "教学楼"
            << "sink_a, snapcast:10.0.0.2:1705/bell" << 303
            << QStringList{QStringLiteral("操场=sink_b"),
                           QStringLiteral("教学楼=sink_a,snapcast:10.0.0.2:1705/bell")};
        // Saving under a name that exists replaces its outputs instead of adding a second zone.
        QTest::newRow("replaced") << "操场"
                                  << "sink_c" << 303 << QStringList{QStringLiteral("操场=sink_c")};
        QTest::newRow("全部 is no stored zone") << "全部"
                                                << "sink_a" << 400 << unchanged;
        QTest::newRow("a comma separates zones") << "a,b"
                                                 << "sink_a" << 400 << unchanged;
        QTest::newRow("no name") << ""
                                 << "sink_a" << 400 << unchanged;
        // Only blanks and a comma give no outputs at all, which is refused.
        QTest::newRow("no outputs") << "教学楼"
                                    << " , " << 400 << unchanged;
        QTest::newRow("a stream without its port") << "教学楼"
                                                   << "snapcast:host/bell" << 400 << unchanged;
    }
    void zonesAreSetAsTheCompanionSetsThem()
    {
        QFETCH(QString, name);
        QFETCH(QString, outputs);
        QFETCH(int, status);
        QFETCH(QStringList, after);
        // The form fields are sent as UTF-8 std::string, so the Chinese names reach the handler
        // intact.
        auto r = m_admin->post(QStringLiteral("/settings/zone/save"),
                               {{"name", name.toStdString()}, {"outputs", outputs.toStdString()}});
        // Fails when no response came back at all, before the status is read.
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(stored(), after);
    }

    void zonesAreRemoved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("after");
        // Removing the only stored zone leaves the table empty.
        QTest::newRow("stored") << "操场" << 303 << QStringList{};
        QTest::newRow("unknown") << "食堂" << 404 << QStringList{QStringLiteral("操场=sink_b")};
        // 全部 is refused with 400 rather than 404, because it names every output and is never
        // stored as a zone.
        QTest::newRow("全部") << "全部" << 400 << QStringList{QStringLiteral("操场=sink_b")};
    }
    void zonesAreRemoved()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(QStringList, after);
        auto r = m_admin->post(QStringLiteral("/settings/zone/remove"), {{"name", name.toStdString()}});
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(stored(), after);
    }
};

QTEST_GUILESS_MAIN(TstWebZones)
#include "tst_web_zones.moc"
