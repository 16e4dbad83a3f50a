// The console's doors: sessions, rights, form tokens, origins, login throttling, body limits
// and the headers every answer carries, against the real server on a loopback port.
#include "WebFixture.h"

#include "web/pages/Pages.h"
#include "web/server/Security.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

using namespace lq;
using namespace lq::test;

class TstWebAccess : public QObject
{
    Q_OBJECT
private:
    // Each test gets a fresh console: init() builds one, and a test that needs other options calls
    // startWith again, which replaces it and stops the one init() started. Because the port is 0,
    // the old and new servers never compete for a port.
    std::unique_ptr<Console> m_console;
    // Rights texts: everything but the right at `missing` (-1: all four).
    static QString rightsWithout(int missing)
    {
        // The rights text has five characters, one per right index 0 to 4. putUser pads it with
        // '0' to 50 characters, so missing = 2 gives "11011" followed by 45 zeros.
        QString r = QStringLiteral("11111");
        // Any negative value leaves all five rights set.
        if (missing >= 0)
            r[missing] = u'0';
        return r;
    }
    // Admin is group "1" with an empty rights text, so every one of its 50 rights is '0'. The
    // other tests still log admin in and post to every route with it. A failed QVERIFY returns
    // only from this helper, not from the calling test.
    void startWith(web::ServerOptions options = {})
    {
        m_console = std::make_unique<Console>(options);
        QVERIFY(m_console->dir.isValid());
        putUser(m_console->folder, QStringLiteral("admin"), QStringLiteral("s3cret!"), QStringLiteral("1"), QString());
        QVERIFY(m_console->start());
    }

private slots:
    // Runs before every test function, so each test starts with its own temporary folder and its
    // own server.
    void init() { startWith(); }
    // Destroying the Console destroys the server before the QTemporaryDir, because members are
    // destroyed in reverse order. The server therefore stops before its data folder is removed.
    void cleanup() { m_console.reset(); }

    void everyRouteNeedsASession_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        // One row per declared route, named "METHOD path", so a newly added route is covered
        // without editing this test.
        for (const web::Route& r : web::routes())
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(r.method, r.path))) << r.method << r.path;
    }
    void everyRouteNeedsASession()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        Browser b(m_console->port());
        // The value is well formed but matches no session, so the test checks the session lookup
        // itself rather than a missing cookie.
        b.cookie = QStringLiteral("lq_session=0123456789abcdef"); // made up: no such session
        // A GET is a page view and is redirected to the login page. Any other method is refused
        // outright with 401. The POST leaves out the form token, which does not matter because the
        // session check must already refuse it.
        if (method == u"GET") {
            auto r = b.get(path);
            QVERIFY(r);
            QCOMPARE(r->status, 303);
            QCOMPARE(r->get_header_value("Location"), std::string("/login"));
        } else {
            auto r = b.post(path, {{"key", "8:00:00"}}, false);
            QVERIFY(r);
            QCOMPARE(r->status, 401);
        }
    }

    void eachMissingRightIsRefused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("right");
        // Only routes guarded by a right become rows. The right's index selects both the character
        // cleared in rightsWithout and the link checked at the end.
        for (const web::Route& r : web::routes())
            if (r.right)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(r.method, r.path)))
                    << r.method << r.path << int(*r.right);
    }
    void eachMissingRightIsRefused()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, right);
        // An ordinary user with the other four rights: refused. With all five: let through.
        putUser(m_console->folder, QStringLiteral("clerk"), QStringLiteral("pw-clerk"), QStringLiteral("2"),
                rightsWithout(right));
        putUser(m_console->folder, QStringLiteral("chief"), QStringLiteral("pw-chief"), QStringLiteral("2"),
                rightsWithout(-1));
        Browser clerk(m_console->port());
        QCOMPARE(clerk.login(QStringLiteral("clerk"), QStringLiteral("pw-clerk")), 303);
        Browser chief(m_console->port());
        QCOMPARE(chief.login(QStringLiteral("chief"), QStringLiteral("pw-chief")), 303);
        // The clerk posts with its own valid form token, so a 403 here can only come from the
        // rights check, not the token check.
        auto refused = method == u"GET" ? clerk.get(path) : clerk.post(path);
        QVERIFY(refused);
        QCOMPARE(refused->status, 403);
        auto allowed = method == u"GET" ? chief.get(path) : chief.post(path);
        QVERIFY(allowed);
        // The chief sends no real form fields, so statuses such as 303 or 400 count as passing.
        // Only the two refusal codes fail.
        QVERIFY2(allowed->status != 403 && allowed->status != 401, qPrintable(QString::number(allowed->status)));
        // The navigation hides what the clerk may not open.
        const QStringList links{QStringLiteral("/schedule"), QStringLiteral("/library"), QStringLiteral("/settings"),
                                QStringLiteral("/users"), QStringLiteral("/alarm")};
        // This depends on the list order matching the right numbering: index 0 is /schedule and
        // index 4 is /alarm.
        QVERIFY(!body(clerk.get(QStringLiteral("/"))).contains(QStringLiteral("href=\"%1\"").arg(links.at(right))));
    }

    void postsNeedTheSessionsFormToken_data()
    {
        QTest::addColumn<QString>("path");
        // Every POST route must refuse a missing or foreign token, whatever right it needs.
        for (const web::Route& r : web::routes())
            if (QByteArray(r.method) == "POST")
                QTest::newRow(r.path) << QString::fromLatin1(r.path);
    }
    void postsNeedTheSessionsFormToken()
    {
        QFETCH(QString, path);
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        // Browser::login fills this from the page fetched right after the redirect. An empty token
        // would make the next checks meaningless.
        QVERIFY(!b.formToken.isEmpty());
        // Sent without any form_token field; the clerk-style body matters only so the request is
        // not empty.
        auto none = b.post(path, {{"key", "8:00:00"}}, false);
        QVERIFY(none);
        QCOMPARE(none->status, 403);
        // Another session's token does not do either.
        Browser other(m_console->port());
        QCOMPARE(other.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        // Two logins by the same account still get separate tokens, which shows tokens belong to
        // sessions, not to users.
        QVERIFY(other.formToken != b.formToken);
        // The raw client is used here because Browser::post would add this session's own token
        // next to the foreign one.
        auto foreign = b.http->Post(path.toStdString(), b.headers(),
                                    httplib::Params{{"form_token", other.formToken.toStdString()}});
        QVERIFY(foreign);
        QCOMPARE(foreign->status, 403);
    }

    void aFormFromAnotherSiteIsRefused()
    {
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        const QString own = QStringLiteral("http://127.0.0.1:%1").arg(m_console->port());
        // The token and session are valid, so the Origin header is the only reason for this
        // refusal.
        auto evil = b.post(QStringLiteral("/settings/holiday/save"), {{"begin", "1-1"}, {"end", "1-2"}}, true,
                           QStringLiteral("http://evil.example"));
        QVERIFY(evil);
        QCOMPARE(evil->status, 403);
        // Checking the config file proves the refused request wrote nothing, not just that it
        // returned 403.
        QVERIFY(!ini::readSection(m_console->folder.config(), QStringLiteral("Holiday")).contains(QStringLiteral("1-1")));
        // Same request, but the Origin is the page's own scheme, host and port. It succeeds, which
        // confirms the 403 above came from the origin.
        auto same = b.post(QStringLiteral("/settings/holiday/save"), {{"begin", "1-1"}, {"end", "1-2"}}, true, own);
        QVERIFY(same);
        QCOMPARE(same->status, 303);
        QVERIFY(ini::readSection(m_console->folder.config(), QStringLiteral("Holiday")).contains(QStringLiteral("1-1")));
    }

    void loginsAreRefusedAfterFiveFailures()
    {
        Browser b(m_console->port());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("guess%1").arg(i)), 401);
        // The right password no longer helps for the name from this address; another account
        // from the same address is no matter of this count.
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 429);
        // Changing the letter case does not escape the count, so failures are counted against the
        // name regardless of case.
        QCOMPARE(b.login(QStringLiteral("ADMIN"), QStringLiteral("s3cret!")), 429);
        // The user is written while the server runs. The 303 that follows shows accounts are read
        // from user.dat at login time, and that the count is per name, not per address.
        putUser(m_console->folder, QStringLiteral("other"), QStringLiteral("pw-other"), QStringLiteral("1"), QString());
        QCOMPARE(b.login(QStringLiteral("other"), QStringLiteral("pw-other")), 303);
    }

    void refusalEndsAfterItsTime()
    {
        web::ServerOptions o;
        // A short refusal window: 400 ms here, with a 500 ms sleep below, so the wait clearly
        // outlasts it.
        o.loginRefuseMs = 400;
        startWith(o);
        Browser b(m_console->port());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("wrong")), 401);
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 429);
        QThread::msleep(500);
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
    }

    // The boundary case for loginsAreRefusedAfterFiveFailures: four failures in a row do not yet
    // block the right password.
    void fourFailuresDoNotRefuse()
    {
        Browser b(m_console->port());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("wrong")), 401);
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
    }

    void unknownNamesAndEmptyPasswordsDoNotLogIn()
    {
        // plain is false, so the empty password is stored as a real hash of the empty string. The
        // login must still refuse an empty password.
        putUser(m_console->folder, QStringLiteral("blank"), QString(), QStringLiteral("1"), QString());
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("blank"), QString()), 401);
        // An unknown name gets the same 401 as a wrong password.
        QCOMPARE(b.login(QStringLiteral("nobody"), QStringLiteral("x")), 401);
    }

    void aPasswordStoredAsPlainTextIsHashedOnLogin()
    {
        // plain = true writes the password as plain text. The rights "1000" are padded to 50
        // characters.
        putUser(m_console->folder, QStringLiteral("old"), QStringLiteral("plain-pw"), QStringLiteral("2"),
                QStringLiteral("1000"), true);
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("old"), QStringLiteral("plain-pw")), 303);
        const auto record = UserAccounts(m_console->folder).find(QStringLiteral("old"));
        QVERIFY(record);
        // After a successful login the record is read back from disk: the password is now a
        // verifiable hash, and the rights were kept as they were.
        QVERIFY(password::isHash(record->storedPassword));
        QVERIFY(password::verify(record->storedPassword, QStringLiteral("plain-pw")));
        QCOMPARE(record->rights.left(4), QStringLiteral("1000"));
        Browser again(m_console->port());
        // A second, separate login checks that the rewritten hash is accepted.
        QCOMPARE(again.login(QStringLiteral("old"), QStringLiteral("plain-pw")), 303);
    }

    void theSessionCookieAndTheHeaders()
    {
        // A bare client with no cookie, so the Set-Cookie header and the login page's headers are
        // those of a first visit.
        httplib::Client http("127.0.0.1", m_console->port());
        auto res = http.Post("/login", httplib::Params{{"name", "admin"}, {"password", "s3cret!"}});
        QVERIFY(res);
        const QString cookie = QString::fromStdString(res->get_header_value("Set-Cookie"));
        QVERIFY(cookie.contains(QStringLiteral("HttpOnly")));
        QVERIFY(cookie.contains(QStringLiteral("SameSite=Strict")));
        QVERIFY(!cookie.contains(QStringLiteral("Secure"))); // plain HTTP on loopback
        // The session id is 64 lowercase hex characters and is the first attribute of the header.
        QVERIFY(QRegularExpression(QStringLiteral("^lq_session=[0-9a-f]{64};")).match(cookie).hasMatch());
        auto login = http.Get("/login");
        QVERIFY(login);
        const QString csp = QString::fromStdString(login->get_header_value("Content-Security-Policy"));
        QVERIFY(csp.contains(QStringLiteral("default-src 'none'")));
        QVERIFY(csp.contains(QStringLiteral("frame-ancestors 'none'")));
        // The policy names no http or https sources at all, so the page may load nothing from
        // elsewhere.
        QVERIFY(!csp.contains(QStringLiteral("http")));
        QCOMPARE(login->get_header_value("X-Frame-Options"), std::string("DENY"));
        QVERIFY(!login->body.empty());
        QVERIFY(!QString::fromStdString(login->body).contains(QStringLiteral("<script")));
    }

    void underTlsTheCookieIsSecure()
    {
        QTemporaryDir keys;
        const QString cert = keys.filePath(QStringLiteral("web.crt"));
        const QString key = keys.filePath(QStringLiteral("web.key"));
        QProcess openssl;
        // Makes a throwaway self-signed certificate valid for one day. This needs an openssl
        // executable on PATH.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
        web::ServerOptions o;
        o.tlsCert = cert;
        o.tlsKey = key;
        startWith(o);
        httplib::SSLClient https("127.0.0.1", m_console->port());
        // Verification is off because the certificate is self-signed.
        https.enable_server_certificate_verification(false);
        https.set_follow_location(false);
        auto res = https.Post("/login", httplib::Params{{"name", "admin"}, {"password", "s3cret!"}});
        QVERIFY(res);
        QCOMPARE(res->status, 303);
        const QString cookie = QString::fromStdString(res->get_header_value("Set-Cookie"));
        QVERIFY(cookie.contains(QStringLiteral("; Secure")));
        // The page's own origin is an https one now.
        httplib::Headers plainOrigin{{"Origin", QStringLiteral("http://127.0.0.1:%1").arg(m_console->port()).toStdString()}};
        auto refused = https.Post("/login", plainOrigin, httplib::Params{{"name", "admin"}, {"password", "s3cret!"}});
        QVERIFY(refused);
        QCOMPARE(refused->status, 403);
        // Plain HTTP gets no answer from the TLS port.
        httplib::Client plain("127.0.0.1", m_console->port());
        plain.set_read_timeout(3, 0);
        auto none = plain.Get("/login");
        // The plain client may get no response at all, or a non-200 status; either passes.
        QVERIFY(!none || none->status != 200);
    }

    void anIdleSessionExpires()
    {
        web::ServerOptions o;
        // With a 300 ms idle limit and a 450 ms sleep below, the session is sure to expire.
        o.idleMs = 300;
        startWith(o);
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        // This first request shows the session worked before the pause.
        QCOMPARE(b.get(QStringLiteral("/"))->status, 200);
        QThread::msleep(450);
        auto r = b.get(QStringLiteral("/"));
        QVERIFY(r);
        QCOMPARE(r->status, 303);
    }

    void logoutEndsTheSession()
    {
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        // Logout is a form post and carries the session's token.
        QCOMPARE(b.post(QStringLiteral("/logout"))->status, 303);
        QCOMPARE(b.get(QStringLiteral("/"))->status, 303);
    }

    void aDeletedAccountLosesItsSession()
    {
        putUser(m_console->folder, QStringLiteral("temp"), QStringLiteral("pw-temp"), QStringLiteral("1"), QString());
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("temp"), QStringLiteral("pw-temp")), 303);
        // The account is removed from user.dat while its session is still open. The next request
        // must then fall back to the login redirect.
        UserAccounts(m_console->folder).remove(QStringLiteral("temp"));
        QCOMPARE(b.get(QStringLiteral("/"))->status, 303);
    }

    void bodiesAreBounded()
    {
        web::ServerOptions o;
        // 256 KiB applies to uploads. The url-encoded form below is only about 100 KiB, yet still
        // gets 413, so plain forms have a smaller limit of their own.
        o.maxUploadBytes = 256 * 1024;
        startWith(o);
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        const std::string big = "form_token=" + b.formToken.toStdString() + "&x=" + std::string(100 * 1024, 'a');
        auto form = b.http->Post("/schedule/save", b.headers(), big, "application/x-www-form-urlencoded");
        QVERIFY(form);
        QCOMPARE(form->status, 413);
        httplib::MultipartFormDataItems items{{"form_token", b.formToken.toStdString(), "", ""},
                                              {"file", std::string(300 * 1024, 'x'), "big.wav", "audio/wav"}};
        auto upload = b.http->Post("/library/upload", b.headers(), items);
        QVERIFY(upload);
        QCOMPARE(upload->status, 413);
    }

    void malformedFormsAreBadRequests_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("payload");
        // Rows cover a bad escape, a truncated escape, bytes that are not UTF-8, a field with no
        // name, a wrong content type and a multipart body cut off mid-header.
        QTest::newRow("bad escape") << QByteArray("application/x-www-form-urlencoded") << QByteArray("begin=%zz&end=1-2");
        QTest::newRow("cut escape") << QByteArray("application/x-www-form-urlencoded") << QByteArray("begin=1-1&end=%4");
        QTest::newRow("not UTF-8") << QByteArray("application/x-www-form-urlencoded") << QByteArray("begin=%ff%fe&end=1-2");
        QTest::newRow("no name") << QByteArray("application/x-www-form-urlencoded") << QByteArray("=1&end=1-2");
        QTest::newRow("other type") << QByteArray("text/plain") << QByteArray("begin=1-1&end=1-2");
        QTest::newRow("broken multipart")
            << QByteArray("multipart/form-data; boundary=XYZ") << QByteArray("--XYZ\r\nContent-Disposition: form-da");
    }
    void malformedFormsAreBadRequests()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, payload);
        Browser b(m_console->port());
        QCOMPARE(b.login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        // The token goes first so that only the malformed part can be the reason.
        const bool multipart = contentType.startsWith("multipart");
        const QByteArray bodyBytes =
            multipart ? payload : "form_token=" + b.formToken.toLatin1() + '&' + payload;
        auto r = b.http->Post("/settings/holiday/save", b.headers(), bodyBytes.toStdString(), contentType.constData());
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        // No part of a rejected form may reach the config file.
        QVERIFY(ini::readSection(m_console->folder.config(), QStringLiteral("Holiday")).isEmpty());
    }

    void onlyLoopbackWithoutTls_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        // Any 127.x.x.x address, ::1 and the name localhost count as loopback. Wildcard binds, LAN
        // addresses and other names do not.
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.1.2.3") << "127.1.2.3" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
        QTest::newRow("::") << "::" << false;
        QTest::newRow("192.168.1.5") << "192.168.1.5" << false;
        QTest::newRow("name") << "bells.school" << false;
    }
    void onlyLoopbackWithoutTls()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(web::WebServer::isLoopback(host), loopback);
    }

    void tokensAreRandomAndComparedWhole()
    {
        const QString a = web::randomToken();
        // 64 characters, the same length as the session id in the cookie.
        QCOMPARE(a.size(), 64);
        QVERIFY(a != web::randomToken());
        QVERIFY(web::sameToken(a, a));
        // Flips only the last character ('0' becomes '1', anything else becomes '0'), so the
        // strings differ at the end alone and the whole token must be compared.
        QVERIFY(!web::sameToken(a, a.left(63) + (a.back() == u'0' ? u'1' : u'0')));
        // Two empty tokens never match.
        QVERIFY(!web::sameToken(QString(), QString()));
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstWebAccess)
#include "tst_web_access.moc"
