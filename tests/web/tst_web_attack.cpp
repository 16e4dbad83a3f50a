// The console against a hostile client on loopback: sessions of changed accounts, the login
// count, the work of a login, slow and idle connections, bodies refused on their headers, the
// port, the TLS files and the sizes the README promises.
#include "WebFixture.h"

#include "journal/core/History.h"
#include "journal/core/JournalRecord.h"
#include "storage/ini/IniStore.h"
#include "tests/support/ReadOnlyGuard.h"
#include "web/server/Connection.h"
#include "web/server/Security.h"
#include "web/server/Upload.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace lq;
using namespace lq::test;

namespace {

// A raw connection to the console, for clients no library would be: silent, slow or cut.
class RawClient
{
public:
    // Opens a blocking IPv4 socket to the loopback address. A failed connect throws nothing and
    // only leaves connected() false, so callers that care must check it.
    explicit RawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    // Copying is removed because the destructor closes the descriptor; two copies would close the
    // same descriptor twice.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }
    bool send(const QByteArray& bytes)
    {
        // MSG_NOSIGNAL makes writing to a connection the console already closed return an error
        // instead of raising SIGPIPE, which would end the test process. A partial write also
        // counts as failure.
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // What arrives within `ms`, until the console closes the connection or `enough` came.
    QByteArray receive(int ms, const QByteArray& enough = QByteArray())
    {
        // Each poll waits only for the time left. For example, with ms = 500 and data after 200
        // ms, the next poll waits at most 300 ms. A timeout ends the loop with what arrived so
        // far.
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(ms - t.elapsed())) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            // Zero from recv means the peer closed; an error such as a reset is treated the same
            // way. Both set closedByPeer so tests can tell an answer from a cut.
            if (n <= 0) {
                m_closed = true;
                break;
            }
            got.append(buf, int(n));
            if (!enough.isEmpty() && got.contains(enough))
                break;
        }
        return got;
    }
    bool closedByPeer() const { return m_closed; }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
};

// Binding to port 0 on loopback makes the kernel assign an unused port, which getsockname reads
// back before the socket is closed and the number returned.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

int statusOf(const QByteArray& answer)
{
    // "HTTP/1.1 413 Payload Too Large" gives mid(9, 3) = "413", so 413. Any other start, including
    // an empty answer after a silent close, gives -1, which no expected status matches.
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
}

} // namespace

class TstWebAttack : public QObject
{
    Q_OBJECT
private:
    // Created anew for each test by init and reset in cleanup, so every test gets its own folder
    // and a server that stops before the next test begins.
    std::unique_ptr<Console> m_console;

    // Replaces any console made before, so a test that needs other options calls this again and
    // the console from init is dropped. Every console gets the admin account with password
    // "s3cret!" in group "1".
    void startWith(web::ServerOptions options = {})
    {
        m_console = std::make_unique<Console>(options);
        QVERIFY(m_console->dir.isValid());
        putUser(m_console->folder, QStringLiteral("admin"), QStringLiteral("s3cret!"), QStringLiteral("1"),
                QString());
        QVERIFY(m_console->start());
    }
    // Returns a logged-in browser only when the login answered 303, otherwise nullptr, which
    // callers check with QVERIFY before use.
    std::unique_ptr<Browser> admin()
    {
        auto b = std::make_unique<Browser>(m_console->port());
        const int status = b->login(QStringLiteral("admin"), QStringLiteral("s3cret!"));
        return status == 303 ? std::move(b) : nullptr;
    }

private slots:
    void init() { startWith(); }
    void cleanup() { m_console.reset(); }

    // --- sessions ---

    void aSessionEndsWhenItsAccountChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("password") << "password";
        QTest::newRow("rights") << "rights";
        QTest::newRow("group") << "group";
        QTest::newRow("removed and added again") << "again";
    }
    // The secretary logs in and may read the library. The account is then changed directly in the
    // store, and the next request must end the session: /users redirects to /login and the library
    // is no longer served.
    void aSessionEndsWhenItsAccountChanges()
    {
        QFETCH(QString, change);
        const ProgramFolder& folder = m_console->folder;
        putUser(folder, QStringLiteral("secretary"), QStringLiteral("pw-1"), QStringLiteral("2"),
                QStringLiteral("0100"));
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("secretary"), QStringLiteral("pw-1")), 303);
        QCOMPARE(b.get(QStringLiteral("/library"))->status, 200);
        // As `lingquanctl user …` writes it, from outside the console.
        UserAccounts users(folder);
        if (change == u"password") {
            putUser(folder, QStringLiteral("secretary"), QStringLiteral("pw-2"), QStringLiteral("2"),
                    QStringLiteral("0100"));
        } else if (change == u"rights") {
            putUser(folder, QStringLiteral("secretary"), QStringLiteral("pw-1"), QStringLiteral("2"),
                    QStringLiteral("1100"));
        } else if (change == u"group") {
            putUser(folder, QStringLiteral("secretary"), QStringLiteral("pw-1"), QStringLiteral("1"),
                    QStringLiteral("0100"));
        } else {
            users.remove(QStringLiteral("secretary"));
            // The re-added record has the same name and password but a new group and rights text,
            // written straight into the encrypted store, so the session must still end.
            UserRecord r{QStringLiteral("secretary"), password::hash(QStringLiteral("pw-1"), 1000),
                         QStringLiteral("1"), UserAccounts::rightsText({true, true, true, true})};
            ini::writeEncryptedString(folder.userDat(), UserAccounts::kSection, r.name,
                                      UserAccounts::recordText(r));
        }
        auto after = b.get(QStringLiteral("/users"));
        QVERIFY(after);
        QCOMPARE(after->status, 303);
        QCOMPARE(after->get_header_value("Location"), std::string("/login"));
        QCOMPARE(b.get(QStringLiteral("/library"))->status, 303);
    }

    // Two sessions of the same admin: the one that changes the password keeps working, while the
    // other is sent to the login page on its next request.
    void aPasswordChangedOnTheWebEndsTheAccountsOtherSessions()
    {
        auto changer = admin();
        auto other = admin();
        QVERIFY(changer && other);
        auto r =
            changer->post(QStringLiteral("/users/save"),
                          {{"name", "admin"}, {"source", "admin"}, {"password", "new-pw"}, {"group", "1"}});
        QVERIFY(r);
        QCOMPARE(r->status, 303);
        QCOMPARE(changer->get(QStringLiteral("/users"))->status, 200);
        QCOMPARE(other->get(QStringLiteral("/users"))->status, 303);
    }

    // --- the login count ---

    void theLoginCountIsPerAccountAndAddress()
    {
        web::LoginThrottle t(5, 60000, 300000, 12);
        const QString admin = QStringLiteral("admin");
        for (int i = 0; i < 5; ++i)
            QVERIFY(t.begin(admin, QStringLiteral("10.0.0.9"), 1000 + i));
        QVERIFY(!t.begin(admin, QStringLiteral("10.0.0.9"), 2000));
        QVERIFY(!t.begin(QStringLiteral("ADMIN"), QStringLiteral("10.0.0.9"), 2000)); // the same name
        // The owner elsewhere, and other names from the same address, go on.
        QVERIFY(t.begin(admin, QStringLiteral("10.0.0.1"), 2000));
        t.succeeded(admin, QStringLiteral("10.0.0.1"));
        QVERIFY(t.begin(QStringLiteral("other"), QStringLiteral("10.0.0.9"), 2000));
        // A name the store keeps apart is counted apart.
        QVERIFY(t.begin(QStringLiteral("ſecretary"), QStringLiteral("10.0.0.9"), 2000));
        // Guesses spread over many addresses stop at the account's bound, but not for the
        // address the owner logged in from.
        for (int i = 0; i < 12; ++i)
            t.begin(admin, QStringLiteral("10.1.0.%1").arg(i), 3000);
        // The twelve begins above ignore their results: only that they were counted matters for
        // this refusal.
        QVERIFY(!t.begin(admin, QStringLiteral("10.2.0.1"), 3000));
        QVERIFY(t.begin(admin, QStringLiteral("10.0.0.1"), 3000));
        // All ends after the refusal's time.
        QVERIFY(t.begin(admin, QStringLiteral("10.0.0.9"), 3000 + 300000));
        QVERIFY(t.begin(admin, QStringLiteral("10.2.0.1"), 3000 + 300000));
    }

    // The scope ends `before` ahead of the file edits, so `after` starts only from what is in the
    // file.
    void theOwnersAddressesOutliveARestart()
    {
        // The console restarted during a guessing spree still lets the owner in from where they
        // logged in before; a damaged line is no address.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("WebLogins.ini"));
        const QString admin = QStringLiteral("admin");
        {
            web::LoginThrottle before(5, 60000, 300000, 12);
            before.keepAddressesIn(file);
            QVERIFY(before.begin(admin, QStringLiteral("10.0.0.1"), 1000));
            before.succeeded(admin, QStringLiteral("10.0.0.1"));
        }
        QVERIFY(ini::writeString(file, web::LoginThrottle::addressesSection(), QStringLiteral("zz-not-hex"),
                                 QStringLiteral("10.9.9.9")));
        web::LoginThrottle after(5, 60000, 300000, 12);
        after.keepAddressesIn(file);
        for (int i = 0; i < 12; ++i)
            after.begin(QStringLiteral("ADMIN"), QStringLiteral("10.1.0.%1").arg(i), 2000);
        QVERIFY(!after.begin(admin, QStringLiteral("10.2.0.1"), 2000));
        QVERIFY(after.begin(admin, QStringLiteral("10.0.0.1"), 2000));
        QVERIFY(!after.begin(admin, QStringLiteral("10.9.9.9"), 2000));
    }

    // Eight logins with wrong passwords start at once. With the limit of five, exactly five must
    // be checked (401) and three refused (429), even though the checks overlap.
    void guessesSentAtOnceDoNotPassTheLimit()
    {
        // A hash that takes a while, so that the guesses overlap.
        UserRecord r{QStringLiteral("admin"), password::hash(QStringLiteral("s3cret!"), 200000),
                     QStringLiteral("1"), UserAccounts::rightsText({})};
        ini::writeEncryptedString(m_console->folder.userDat(), UserAccounts::kSection, r.name,
                                  UserAccounts::recordText(r));
        std::atomic<int> checked{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> guesses;
        for (int i = 0; i < 8; ++i) {
            guesses.emplace_back([&, i] {
                Browser b(m_console->port());
                // Each thread has its own Browser and connection. In the line below, 401 adds one
                // to checked and 429 one to refused; any other status adds nothing, so the final
                // counts would fall short.
                const int s = b.login(QStringLiteral("admin"), QStringLiteral("guess%1").arg(i));
                (s == 401 ? checked : refused) += (s == 401 || s == 429) ? 1 : 0;
            });
        }
        for (std::thread& t : guesses)
            t.join();
        QCOMPARE(checked.load(), 5);
        QCOMPARE(refused.load(), 3);
    }

    // Five wrong logins for a name no account has, then a sixth is refused, all from one address.
    // Existing accounts logging in from that same address are not affected.
    void guessesForOneNameLockOutNoOtherName()
    {
        putUser(m_console->folder, QStringLiteral("other"), QStringLiteral("pw-other"), QStringLiteral("1"),
                QString());
        Browser b(m_console->port());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(b.login(QStringLiteral("made-up"), QStringLiteral("guess%1").arg(i)), 401);
        QCOMPARE(b.login(QStringLiteral("made-up"), QStringLiteral("x")), 429);
        QCOMPARE(b.login(QStringLiteral("other"), QStringLiteral("pw-other")), 303);
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
    }

    // Two accounts whose names differ only in case, with different rights, and a "ſecretary" that
    // must not log into "secretary". Deleting the upper-case one must leave the lower-case account
    // and its session, and end only the deleted account's session.
    void namesTheStoreKeepsApartLogInApart()
    {
        putUser(m_console->folder, QStringLiteral("Дима"), QStringLiteral("big"), QStringLiteral("2"),
                QStringLiteral("1000"));
        putUser(m_console->folder, QStringLiteral("дима"), QStringLiteral("small"), QStringLiteral("2"),
                QStringLiteral("0100"));
        putUser(m_console->folder, QStringLiteral("secretary"), QStringLiteral("pw-s"), QStringLiteral("2"),
                QString());
        Browser small(m_console->port());
        QCOMPARE(small.login(QStringLiteral("дима"), QStringLiteral("small")), 303);
        QCOMPARE(small.get(QStringLiteral("/library"))->status, 200);
        QCOMPARE(small.get(QStringLiteral("/schedule"))->status, 403);
        Browser big(m_console->port());
        QCOMPARE(big.login(QStringLiteral("Дима"), QStringLiteral("big")), 303);
        QCOMPARE(big.get(QStringLiteral("/library"))->status, 403);
        Browser s(m_console->port());
        QCOMPARE(s.login(QStringLiteral("ſecretary"), QStringLiteral("pw-s")), 401);
        // Deleting one leaves the other and its session.
        auto a = admin();
        QVERIFY(a);
        QCOMPARE(a->post(QStringLiteral("/users/delete"), {{"name", "Дима"}})->status, 303);
        QVERIFY(UserAccounts(m_console->folder).find(QStringLiteral("дима")));
        QVERIFY(!UserAccounts(m_console->folder).find(QStringLiteral("Дима")));
        QCOMPARE(small.get(QStringLiteral("/library"))->status, 200);
        QCOMPARE(big.get(QStringLiteral("/"))->status, 303);
    }

    void everyLoginDoesTheWorkOfACheck_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::newRow("wrong password") << "admin"
                                        << "wrong";
        QTest::newRow("empty password") << "admin"
                                        << "";
        QTest::newRow("unknown name") << "nobody"
                                      << "x";
        QTest::newRow("empty stored password") << "blank"
                                               << "";
        QTest::newRow("plain stored password") << "plain"
                                               << "wrong";
    }
    // Every failed login, whether for a wrong or empty password, an unknown name, an empty stored
    // password or a stored plain one, must run exactly one full hash. A failure then takes as long
    // as a real check.
    void everyLoginDoesTheWorkOfACheck()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        // Every account at the full cost, so the work can be compared with a good login's.
        for (const QString& n : {QStringLiteral("admin"), QStringLiteral("blank")}) {
            // The blank account stores an empty password field; admin is hashed again at the
            // default cost so both match a good login's work.
            UserRecord r{n, n == u"blank" ? QString() : password::hash(QStringLiteral("s3cret!")),
                         QStringLiteral("1"), UserAccounts::rightsText({})};
            ini::writeEncryptedString(m_console->folder.userDat(), UserAccounts::kSection, n,
                                      UserAccounts::recordText(r));
        }
        putUser(m_console->folder, QStringLiteral("plain"), QStringLiteral("plain-pw"), QStringLiteral("2"),
                QString(), true);
        Browser b(m_console->port());
        // roundsDone is read before the login, and the difference must equal kIterations, one full
        // check, no more and no less.
        const qint64 before = password::roundsDone();
        QCOMPARE(b.login(name, typed), 401);
        QCOMPARE(password::roundsDone() - before, qint64(password::kIterations));
    }

    // --- slow and idle clients ---

    void slowAndIdleClientsDoNotStarveTheConsole()
    {
        web::ServerOptions o;
        o.requestReadMs = 1500;
        o.connectionIdleMs = 1500;
        startWith(o);
        const int port = m_console->port();
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 200; ++i)
            held.push_back(std::make_unique<RawClient>(port));
        for (int i = 0; i < 8; ++i) {
            auto slow = std::make_unique<RawClient>(port);
            QVERIFY(slow->send("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
            held.push_back(std::move(slow));
            auto body = std::make_unique<RawClient>(port);
            QVERIFY(body->send("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                               "application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n\r\nname=a"));
            held.push_back(std::move(body));
        }
        // Without bounds the eight threads of the pool stay with the first connections.
        httplib::Client http("127.0.0.1", port);
        http.set_read_timeout(5, 0);
        auto r = http.Get("/login");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        // The slow ones keep sending, too slowly: the console lets them go.
        RawClient trickle(port);
        QVERIFY(trickle.send("GET /login HTTP/1.1\r\n"));
        // One header line about every 500 ms over six rounds stretches the request past the 1500
        // ms read limit, so the console must close it. receive() both paces the sends and notices
        // the close.
        for (int i = 0; i < 6 && !trickle.closedByPeer(); ++i) {
            trickle.send("X-Slow: 1\r\n");
            trickle.receive(500);
        }
        QVERIFY(trickle.closedByPeer());
    }

    // A burst takes as many threads as it needs; once it is over the threads beyond the kept
    // ones end, and the pool still takes work.
    void aBurstLeavesNoCrowdOfThreads()
    {
        // Each of the twenty tasks blocks until `open` is set, so the pool can serve them all only
        // with twenty threads at once.
        web::GrowingPool pool(50, 2, 100);
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<int> ran{0};
        for (int i = 0; i < 20; ++i)
            pool.enqueue([&] {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return open; });
                ++ran;
            });
        QTRY_COMPARE_WITH_TIMEOUT(pool.threadCount(), 20, 5000);
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 20, 5000);
        // After the burst the count must fall back to two kept threads, and a new task must still
        // run.
        QTRY_COMPARE_WITH_TIMEOUT(pool.threadCount(), 2, 5000);
        pool.enqueue([&] { ++ran; });
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 21, 5000);
        // The tasks capture the local mutex, condition variable and counters by reference, so the
        // pool is shut down before those locals go out of scope.
        pool.shutdown();
    }

    void anIdleConnectionIsClosed()
    {
        web::ServerOptions o;
        // A 300 ms idle limit, and the client never sends anything: within three seconds the
        // console must close the connection.
        o.connectionIdleMs = 300;
        startWith(o);
        RawClient idle(m_console->port());
        QVERIFY(idle.connected());
        idle.receive(3000);
        QVERIFY(idle.closedByPeer());
    }

    void oneAddressHoldsABoundedNumberOfConnections()
    {
        web::ServerOptions o;
        // Four connections per address, and ten opened from loopback. At least six must be closed
        // while a new request is still answered.
        o.connectionsPerAddress = 4;
        startWith(o);
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 10; ++i)
            idle.push_back(std::make_unique<RawClient>(m_console->port()));
        // The oldest are let go as newer ones come; a new request is still served.
        httplib::Client http("127.0.0.1", m_console->port());
        http.set_read_timeout(5, 0);
        auto r = http.Get("/login");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        // Gives each connection not yet closed a 10 ms receive so a close by the console is
        // noticed, then counts the closed ones.
        const auto closed = [&idle] {
            int n = 0;
            for (auto& c : idle) {
                if (!c->closedByPeer())
                    c->receive(10);
                n += c->closedByPeer() ? 1 : 0;
            }
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(closed() >= 6, 4000);
    }

    // --- bodies ---

    void bodiesAreRefusedOnTheirHeaders_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("upload without a session") << "nobody" << QByteArray("/library/upload") << 401;
        QTest::newRow("upload without the right") << "clerk" << QByteArray("/library/upload") << 403;
        QTest::newRow("upload over the limit") << "admin" << QByteArray("/library/upload") << 413;
        QTest::newRow("form over the limit") << "admin" << QByteArray("/settings/holiday/save") << 413;
        QTest::newRow("login over the limit") << "nobody" << QByteArray("/login") << 413;
    }
    // Only the headers and the first boundary line are sent. The refusal must come on the headers
    // alone, and the console must close the connection right after answering.
    void bodiesAreRefusedOnTheirHeaders()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        putUser(m_console->folder, QStringLiteral("clerk"), QStringLiteral("pw-c"), QStringLiteral("2"),
                QStringLiteral("1011"));
        Browser b(m_console->port());
        if (who == u"admin")
            QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        else if (who == u"clerk")
            QCOMPARE(b.login(QStringLiteral("clerk"), QStringLiteral("pw-c")), 303);
        // Rows expecting 413 claim 200 MiB (209715200 bytes). The others claim 63 MiB, so their
        // refusal comes from the missing session or right and not the size.
        const qint64 length = status == 413 ? 200LL * 1024 * 1024 : 63LL * 1024 * 1024;
        RawClient raw(m_console->port());
        QByteArray head = "POST " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                          "boundary=XYZ\r\nContent-Length: " +
                          QByteArray::number(length) + "\r\n";
        // The cookie is added only for rows that logged in; the "nobody" rows send none.
        if (!b.cookie.isEmpty())
            head += "Cookie: " + b.cookie.toLatin1() + "\r\n";
        QVERIFY(raw.send(head + "\r\n--XYZ\r\n"));
        // The answer comes without the body; the connection ends with it.
        const QByteArray answer = raw.receive(5000);
        QCOMPARE(statusOf(answer), status);
        QVERIFY(raw.closedByPeer());
    }

    // A long body is held in memory whole: two uploads of two thirds of the limit cannot both be
    // read at once, whoever sends them. The second is refused on its headers while the first is
    // read; once the first connection is gone its share comes back.
    void longBodiesAtOnceStayWithinOneUpload()
    {
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        const auto uploadHead = [&](qint64 length) {
            return "POST /library/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                   "boundary=XYZ\r\nContent-Length: " +
                   QByteArray::number(length) + "\r\nCookie: " + b.cookie.toLatin1() + "\r\n\r\n--XYZ\r\n";
        };
        // 43 MiB (45088768 bytes) per upload. The second is sent while the first is still being
        // read, and must get 503.
        const qint64 length = 43LL * 1024 * 1024;
        auto first = std::make_unique<RawClient>(m_console->port());
        QVERIFY(first->send(uploadHead(length)));
        // No answer within 300 ms means the console accepted the headers and is waiting for the
        // body.
        QVERIFY(first->receive(300).isEmpty()); // being read, not answered
        {
            RawClient second(m_console->port());
            QVERIFY(second.send(uploadHead(length)));
            const QByteArray answer = second.receive(5000);
            QCOMPARE(statusOf(answer), 503);
            QVERIFY(second.closedByPeer());
        }
        first.reset();
        // The first one's share is given back when its read fails; then a third is read. Tried
        // by hand, not in QTRY_VERIFY: that evaluates its expression once more after it held,
        // and this one opens a connection that takes the share the one before just gave back.
        QDeadlineTimer deadline(5000);
        bool read = false;
        while (!read && !deadline.hasExpired()) {
            RawClient third(m_console->port());
            // A third attempt counts as read only if the send worked, no answer came within 300
            // ms, and the connection is still open. Each attempt's connection closes at the end of
            // its iteration.
            read = third.send(uploadHead(length)) && third.receive(300).isEmpty() && !third.closedByPeer();
            if (!read)
                QTest::qWait(50);
        }
        QVERIFY(read);
    }

    void aChunkedLoginIsCutAtTheFormLimit()
    {
        RawClient raw(m_console->port());
        QVERIFY(raw.send(
            "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Transfer-Encoding: chunked\r\n\r\n"));
        // Each chunk is "8000" in hex (32768 bytes) followed by that many 'a's. Eight chunks give
        // 256 KiB; the loop stops early if the console has already closed and a send fails.
        const QByteArray chunk =
            QByteArray::number(32 * 1024, 16) + "\r\n" + QByteArray(32 * 1024, 'a') + "\r\n";
        bool sent = true;
        for (int i = 0; i < 8 && sent; ++i)
            sent = raw.send(chunk);
        const QByteArray answer = raw.receive(5000);
        QCOMPARE(statusOf(answer), 413);
    }

    void formsUpToTheReadmesLimitAreTaken()
    {
        auto a = admin();
        QVERIFY(a);
        // 60 KB of form: beyond httplib's own 8 KB for URL-encoded bodies.
        auto r = a->post(QStringLiteral("/settings/holiday/save"),
                         {{"begin", "1-1"}, {"end", "1-2"}, {"pad", std::string(60 * 1024, 'p')}});
        QVERIFY(r);
        QCOMPARE(r->status, 303);
        QVERIFY(ini::readSection(m_console->folder.config(), QStringLiteral("Holiday"))
                    .contains(QStringLiteral("1-1")));
    }

    void aLongChineseUploadNameIsShortened()
    {
        // Each of these characters is three bytes in UTF-8, so the name is 304 bytes. The stored
        // name must stay within 200 bytes, keep ".wav", and still begin with 60 of them (180
        // bytes).
        const QString sent = QString(100, QChar(0x949F)) + QStringLiteral(".wav"); // 钟 × 100
        const QString stored = web::sanitiseUploadName(sent);
        QVERIFY(stored.endsWith(QStringLiteral(".wav")));
        QVERIFY(stored.toUtf8().size() <= 200);
        QVERIFY(stored.startsWith(QString(60, QChar(0x949F))));
        auto a = admin();
        QVERIFY(a);
        QByteArray wav;
        {
            // A short silent PCM file.
            const int samples = 800;
            // A standard WAV header: RIFF size 36 + 1600, a 16-byte fmt chunk, PCM format 1, one
            // channel, 8000 Hz, 16000 bytes per second, block align 2, 16 bits. Then 1600 bytes of
            // silence, 800 samples or a tenth of a second.
            QDataStream out(&wav, QIODevice::WriteOnly);
            out.setByteOrder(QDataStream::LittleEndian);
            out.writeRawData("RIFF", 4);
            out << quint32(36 + samples * 2);
            out.writeRawData("WAVEfmt ", 8);
            out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
                << quint16(16);
            out.writeRawData("data", 4);
            out << quint32(samples * 2);
            wav.append(QByteArray(samples * 2, '\0'));
        }
        // The multipart post goes past Browser::post, so the form token is added here as an
        // ordinary field next to the file.
        httplib::MultipartFormDataItems items{{"form_token", a->formToken.toStdString(), "", ""},
                                              {"file", wav.toStdString(), sent.toStdString(), "audio/wav"}};
        auto r = a->http->Post("/library/upload", a->headers(), items);
        QVERIFY(r);
        QCOMPARE(r->status, 303);
        QVERIFY(QFileInfo::exists(m_console->folder.path() + QStringLiteral("media/") + stored));
    }

    // --- the window's rules ---

    void aRemovalWhoseCountCannotBeStoredIsDoneWithAWarning()
    {
        auto a = admin();
        QVERIFY(a);
        ini::writeEncryptedString(m_console->folder.timeMusicList(), QStringLiteral("Music"),
                                  QStringLiteral("1"), QStringLiteral("/a.mp3"));
        // The user file is made read-only while a library entry is removed. If the guard cannot
        // make it so, the test is skipped.
        ReadOnlyGuard guard(m_console->folder.userDat());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));
        // The removal must still happen and answer 200 with both the deleted message and the
        // warning that the audio count could not be saved. The entry must be gone, and the journal
        // must hold exactly one note for it.
        auto r = a->post(QStringLiteral("/library/remove"), {{"number", "1"}});
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QVERIFY(body(r).contains(QStringLiteral("已删除")));
        QVERIFY(body(r).contains(QStringLiteral("音频数量未能保存")));
        QVERIFY(!ini::readSection(m_console->folder.timeMusicList(), QStringLiteral("Music"))
                     .contains(QStringLiteral("1")));
        m_console->server->stop(); // flushes the journal
        QStringList notes;
        for (const journal::Record& rec : journal::readJournal(journal::journalPath(m_console->folder), 5))
            if (rec.note.contains(QStringLiteral("library remove 1")))
                notes << rec.note;
        QCOMPARE(notes.size(), 1);
    }

    void theLastAdministratorMayBeDeletedAsInTheWindow()
    {
        auto a = admin();
        QVERIFY(a);
        // Deleting the last account, an administrator, is allowed and leaves the account list
        // empty.
        QCOMPARE(a->post(QStringLiteral("/users/delete"), {{"name", "admin"}})->status, 303);
        QVERIFY(UserAccounts(m_console->folder).list().isEmpty());
    }

    // --- the port and the TLS files ---

    void aSecondConsoleOnThePortIsRefused()
    {
        web::ServerOptions o;
        o.host = QStringLiteral("127.0.0.1");
        // A second server in another folder on the port the first already holds must fail to start
        // and say the address is in use.
        o.port = m_console->port();
        QTemporaryDir other;
        web::WebServer second(ProgramFolder(other.path()), o);
        QString error;
        QVERIFY(!second.start(&error));
        QVERIFY2(error.contains(QStringLiteral("address in use")), qPrintable(error));
    }

    void aTlsFileThatIsNoRegularFileIsRefused()
    {
        QTemporaryDir keys;
        const QString fifo = keys.filePath(QStringLiteral("cert.pem"));
        // A FIFO stands in both places where the server expects its TLS files, and the start must
        // be refused before either is opened.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        web::ServerOptions o;
        o.tlsCert = fifo;
        o.tlsKey = fifo;
        Console c(o);
        // Were the FIFO opened, the start would wait for a writer for ever: the test would hang.
        QString error;
        QVERIFY(!c.server->start(&error));
        QVERIFY2(error.contains(QStringLiteral("not a regular file")), qPrintable(error));
    }

#ifdef LINGQUANCTL_PATH
    void insecureHttpWarnsOnStandardError()
    {
        // The console from init is dropped, so only the spawned process serves here.
        m_console.reset();
        QTemporaryDir dir;
        QProcess p;
        p.start(QStringLiteral(LINGQUANCTL_PATH),
                {QStringLiteral("--dir"), dir.path(), QStringLiteral("serve"),
                 QStringLiteral("--insecure-http"), QStringLiteral("--listen"),
                 QStringLiteral("127.0.0.1:%1").arg(freePort())});
        QVERIFY(p.waitForStarted(10000));
        QByteArray err;
        // Standard error is collected across polls, since each read returns only new bytes, until
        // the warning about serving in the clear appears or 15 seconds pass.
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("in the clear"), 15000);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
    }
#endif
};

// Creates a QCoreApplication without a GUI and runs every private slot of TstWebAttack, calling
// init and cleanup around each one.
QTEST_GUILESS_MAIN(TstWebAttack)
#include "tst_web_attack.moc"
