// The alarm from the console: the button on every page only for an account with the alarm
// right, a question before the start, the stop button while it rings, and the endpoint for a
// wall button that takes the token in a header (rate-limited, refused in the clear from another
// host). Each start and stop is journaled with the account (or "token") and the address.
#include "health/core/Alarm.h"
#include "journal/core/History.h"
#include "journal/core/Journal.h"
#include "library/core/Library.h"
#include "tests/support/Files.h"
#include "tests/web/WebFixture.h"
#include "users/core/AlarmToken.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTest>

using namespace lq;
using namespace lq::test;

namespace {

// Sets up what every alarm test needs: a one-byte siren file added to the library, the alarm sound
// setting set to 1, and two group-2 accounts. The guard's rights text is "00001", so only the
// fifth position is set. The teacher's is "1000", so only the first is set.
void prepare(const ProgramFolder& folder)
{
    const QString siren = folder.path() + QStringLiteral("siren.wav");
    // QVERIFY in a void helper returns from prepare on failure, not from the calling test, so a
    // failed step here shows up later as a failed check in the test itself.
    QVERIFY(writeFileBytes(siren, "b"));
    Library(folder).addFiles({siren});
    QVERIFY(health::setAlarmSoundSetting(folder.config(), 1));
    putUser(folder, QStringLiteral("guard"), QStringLiteral("pw"), QStringLiteral("2"),
            QStringLiteral("00001"));
    putUser(folder, QStringLiteral("teacher"), QStringLiteral("pw"), QStringLiteral("2"),
            QStringLiteral("1000"));
}

// Reads the alarm file from disk and asks whether it runs at this moment, so the tests see the
// state the server left in the folder rather than anything the page says.
bool running(const ProgramFolder& folder)
{
    return health::readAlarm(health::alarmFile(folder)).runsAt(QDateTime::currentDateTime());
}

// Keeps only journal records whose event begins with "alarm-", in the order readJournal returns
// them, so refused requests and other events drop out of the count.
QList<journal::Record> alarmLines(const ProgramFolder& folder)
{
    QList<journal::Record> out;
    for (const journal::Record& r : journal::readJournal(journal::journalPath(folder), 1))
        if (r.event.startsWith(QStringLiteral("alarm-")))
            out << r;
    return out;
}

// A null QString sends no X-Alarm-Token header at all, while any non-null token, even an empty
// one, is sent as the header. The body is always empty text/plain.
httplib::Result tokenPost(httplib::Client& http, const QString& path, const QString& token)
{
    httplib::Headers h;
    if (!token.isNull())
        h.emplace("X-Alarm-Token", token.toStdString());
    return http.Post(path.toStdString(), h, std::string(), "text/plain");
}

} // namespace

class WebAlarmTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the runtime directory set in initTestCase stays valid
    // for every test function and is removed only at the end.
    QTemporaryDir m_runtime;

private Q_SLOTS:
    // Set before any Console or WebServer is created, so every server in this class runs with this
    // temporary runtime directory.
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8()); }

    // One row per account from prepare: the guard must see and use the alarm, the teacher must see
    // neither the button nor the pages behind it.
    void theButtonOnlyForTheRight_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("shown");
        QTest::newRow("alarm right") << "guard" << true;
        QTest::newRow("other rights only") << "teacher" << false;
    }

    void theButtonOnlyForTheRight()
    {
        QFETCH(QString, user);
        QFETCH(bool, shown);
        Console console;
        prepare(console.folder);
        QVERIFY(console.start());
        Browser b(console.port());
        QCOMPARE(b.login(user, QStringLiteral("pw")), 303);
        // The exact link markup is looked for on both the front page and the history page, so the
        // button has to be on more than one page.
        for (const QString& path : {QStringLiteral("/"), QStringLiteral("/history")})
            QCOMPARE(body(b.get(path)).contains(QStringLiteral("id=\"alarm\" href=\"/alarm\"")), shown);
        const auto ask = b.get(QStringLiteral("/alarm"));
        QVERIFY(ask);
        // Without the right, both the question page and the start itself answer 403, so hiding the
        // button is not the only barrier.
        QCOMPARE(ask->status, shown ? 200 : 403);
        const auto start = b.post(QStringLiteral("/alarm/start"));
        QVERIFY(start);
        QCOMPARE(start->status, shown ? 200 : 403);
        // A refused start must leave the alarm file not running, and an allowed one must leave it
        // running.
        QCOMPARE(running(console.folder), shown);
    }

    // An account in group "1" with empty rights edits the users page. The form must offer the
    // alarm as right value 5, and saving a new account with right=5 must store it in the fifth
    // position.
    void theFifthRightOnTheUsersPage()
    {
        Console console;
        prepare(console.folder);
        putUser(console.folder, QStringLiteral("admin"), QStringLiteral("pw"), QStringLiteral("1"),
                QString());
        QVERIFY(console.start());
        Browser b(console.port());
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("pw")), 303);
        const QString users = body(b.get(QStringLiteral("/users")));
        QVERIFY(users.contains(QStringLiteral("name=\"right\" value=\"5\"> 紧急铃")));
        // The guard's row names the right it has.
        QVERIFY(users.contains(QStringLiteral("<td class=\"wrap\">紧急铃</td>")));
        const auto saved = b.post(QStringLiteral("/users/save"),
                                  {{"name", "porter"}, {"password", "pw2"}, {"group", "2"}, {"right", "5"}});
        QVERIFY(saved);
        QCOMPARE(saved->status, 303);
        const std::optional<UserRecord> porter = UserAccounts(console.folder).find(QStringLiteral("porter"));
        QVERIFY(porter);
        // Only the first five characters are compared, so any further positions the store writes
        // do not matter here. "00001" means the fifth right alone is set.
        QCOMPARE(porter->rights.left(5), QStringLiteral("00001"));
    }

    // Walks the whole flow as the guard: the question page starts nothing, refused posts start
    // nothing, then start, a second start, stop, and a second stop. At the end exactly two journal
    // lines must remain.
    void askedStartedAndStopped()
    {
        Console console;
        prepare(console.folder);
        QVERIFY(console.start());
        Browser b(console.port());
        QCOMPARE(b.login(QStringLiteral("guard"), QStringLiteral("pw")), 303);
        // The question comes first: the button is a link, the start a form with the token.
        const QString ask = body(b.get(QStringLiteral("/alarm")));
        QVERIFY(ask.contains(QStringLiteral("确定要响紧急铃吗？")));
        QVERIFY(ask.contains(QStringLiteral("action=\"/alarm/start\"")));
        QVERIFY(!running(console.folder));
        // Without the form's token, or from another site: refused.
        QCOMPARE(b.post(QStringLiteral("/alarm/start"), {}, false)->status, 403);
        // The fourth argument gives a foreign origin while the form token is still sent, so this
        // refusal comes from the origin alone.
        QCOMPARE(
            b.post(QStringLiteral("/alarm/start"), {}, true, QStringLiteral("http://evil.example"))->status,
            403);
        QVERIFY(!running(console.folder));

        auto started = b.post(QStringLiteral("/alarm/start"));
        QCOMPARE(started->status, 200);
        QVERIFY(running(console.folder));
        // Every page now offers the stop.
        const QString today = body(b.get(QStringLiteral("/")));
        QVERIFY(today.contains(QStringLiteral("紧急铃正在响")));
        QVERIFY(today.contains(QStringLiteral("action=\"/alarm/stop\"")));
        // A start while the alarm already rings answers 409 and changes nothing; the same holds
        // for a stop when it is silent.
        QCOMPARE(b.post(QStringLiteral("/alarm/start"))->status, 409);

        QCOMPARE(b.post(QStringLiteral("/alarm/stop"))->status, 200);
        QVERIFY(!running(console.folder));
        QCOMPARE(b.post(QStringLiteral("/alarm/stop"))->status, 409);

        const QList<journal::Record> lines = alarmLines(console.folder);
        // Only the successful start and stop are journaled. The two 403s and the two 409s add no
        // alarm line, and both lines name the guard and the loopback address.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].note.startsWith(QStringLiteral("by guard from 127.0.0.1")),
                 qPrintable(lines[0].note));
        QVERIFY2(lines[1].note.startsWith(QStringLiteral("by guard from 127.0.0.1")),
                 qPrintable(lines[1].note));
    }

    // loginFailures = 3 makes the token endpoint share the login limit, so three wrong tokens in a
    // row are enough to reach the refusal below.
    void theWallButtonsToken()
    {
        web::ServerOptions options;
        options.loginFailures = 3;
        Console console(options);
        prepare(console.folder);
        const QString token = alarmtoken::make();
        QVERIFY(alarmtoken::storeHash(console.folder.config(), alarmtoken::hashOf(token)));
        QVERIFY(console.start());
        httplib::Client http("127.0.0.1", console.port());

        // A missing header and a token with one extra character appended both answer 401 and leave
        // the alarm off.
        QCOMPARE(tokenPost(http, QStringLiteral("/api/alarm/start"), QString())->status, 401);
        QCOMPARE(tokenPost(http, QStringLiteral("/api/alarm/start"), token + u'x')->status, 401);
        QVERIFY(!running(console.folder));
        auto ok = tokenPost(http, QStringLiteral("/api/alarm/start"), token);
        QCOMPARE(ok->status, 200);
        QVERIFY(running(console.folder));
        QCOMPARE(tokenPost(http, QStringLiteral("/api/alarm/start"), token)->status, 409);
        QCOMPARE(tokenPost(http, QStringLiteral("/api/alarm/stop"), token)->status, 200);
        QVERIFY(!running(console.folder));
        const QList<journal::Record> lines = alarmLines(console.folder);
        QCOMPARE(lines.size(), 2);
        // Requests that come by token are journaled as "token" rather than an account name.
        QVERIFY2(lines[0].note.startsWith(QStringLiteral("by token from 127.0.0.1")),
                 qPrintable(lines[0].note));

        // Guessing: after the failures a login may have, even the right token waits.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(
                tokenPost(http, QStringLiteral("/api/alarm/start"), QStringLiteral("guess%1").arg(i))->status,
                401);
        // All three guesses above are expected to answer 401, so the two misses before the
        // successful start do not count toward them. After those three, even the right token gets
        // 429 and the alarm stays off.
        QCOMPARE(tokenPost(http, QStringLiteral("/api/alarm/start"), token)->status, 429);
        QVERIFY(!running(console.folder));
    }

    void inTheClearFromAnotherHostTheTokenIsRefused()
    {
        // An address of this machine that is not loopback: a request to it comes "from another
        // host" as far as the console can tell.
        QString address;
        // Takes the last non-loopback IPv4 address found. A request to it arrives with that
        // address as its source, not 127.0.0.1.
        for (const QHostAddress& a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                address = a.toString();
        if (address.isEmpty())
            QSKIP("no network address besides loopback");
        QTemporaryDir dir;
        const ProgramFolder folder(dir.path());
        prepare(folder);
        const QString token = alarmtoken::make();
        QVERIFY(alarmtoken::storeHash(folder.config(), alarmtoken::hashOf(token)));
        web::ServerOptions options;
        // The server listens only on that address, and port 0 lets the system pick a free port,
        // which server.port() then reports.
        options.host = address;
        options.port = 0;
        web::WebServer server(folder, options);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        httplib::Client http(address.toStdString(), server.port());
        const auto refused = tokenPost(http, QStringLiteral("/api/alarm/start"), token);
        QVERIFY(refused);
        // Plain HTTP from a non-loopback address is refused with 403 even though the token is
        // right, and the alarm stays off.
        QCOMPARE(refused->status, 403);
        QVERIFY(!running(folder));
        server.stop();
    }
};

// Creates a QCoreApplication without a GUI and runs every private slot of WebAlarmTest.
QTEST_GUILESS_MAIN(WebAlarmTest)
#include "tst_web_alarm.moc"
