#include "web/server/WebServer.h"

#include "health/core/Alarm.h"
#include "health/pulse/PulseSoundSource.h"
#include "health/snapcast/ServerSnapcastSource.h"
#include "platform/core/Error.h"
#include "runtime/core/AlarmControl.h"
#include "users/core/AlarmToken.h"
#include "web/server/Accounts.h"
#include "web/server/BodyBudget.h"
#include "web/server/BodyReader.h"
#include "web/server/ChangeLog.h"
#include "web/server/Connection.h"
#include "web/server/FormParse.h"
#include "web/pages/Pages.h"
#include "web/pages/PlanCache.h"
#include "web/pages/ScheduleTableCache.h"
#include "web/pages/SharedSnapcastReading.h"
#include "web/pages/SharedSoundReading.h"

#include <httplib.h>

#include <QFile>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <thread>

namespace lq::web {

namespace {

const QString kCookie = QStringLiteral("lq_session");

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QString cookieValue(const httplib::Request& req, const QString& name)
{
    for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        for (const QString& part : text(req.get_header_value("Cookie", i)).split(u';')) {
            const QString p = part.trimmed();
            if (p.startsWith(name + u'='))
                return p.mid(name.size() + 1);
        }
    }
    return {};
}

void sendPage(httplib::Response& res, int status, const QString& html)
{
    res.status = status;
    res.set_content(html.toStdString(), "text/html; charset=utf-8");
}

} // namespace

struct WebServer::Impl
{
    Services services;
    SessionStore sessions;
    LoginThrottle throttle;
    ChangeLog log;
    PlanCache plans;
    ScheduleTableCache tables;
    SharedSoundReading sound{std::make_unique<health::PulseSoundSource>()};
    SharedSnapcastReading snapcast{std::make_unique<health::ServerSnapcastSource>()};
    std::shared_mutex data;
    ConnectionGate gate;
    // Bodies longer than a form's, read at once: together at most one of the largest.
    BodyBudget longBodies;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;

    Impl(const ProgramFolder& folder, const ServerOptions& options)
        : sessions(options.idleMs),
          throttle(options.loginFailures, options.loginWindowMs, options.loginRefuseMs, options.loginAccountFailures),
          log(folder),
          plans(folder),
          gate(options.connectionsPerAddress, options.connections),
          longBodies(options.maxUploadBytes)
    {
        // The addresses each account logged in from, beside the accounts.
        throttle.keepAddressesIn(folder.path() + QStringLiteral("WebLogins.ini"));
        services.folder = folder;
        services.options = options;
        services.log = &log;
        services.sessions = &sessions;
        services.plans = &plans;
        services.tables = &tables;
        services.sound = &sound;
        services.snapcast = &snapcast;
        services.data = &data;
    }

    QString sessionCookie(const QString& token, bool clear) const
    {
        QString c = kCookie + u'=' + token + QStringLiteral("; Path=/; HttpOnly; SameSite=Strict");
        if (clear)
            c += QStringLiteral("; Max-Age=0");
        if (services.options.tls())
            c += QStringLiteral("; Secure");
        return c;
    }

    // A form posted from a page of another site is refused: the browser names the page's
    // origin, which must be this console's own.
    bool originAllowed(const httplib::Request& req) const
    {
        if (!req.has_header("Origin"))
            return true; // not a browser; the form token still has to match
        const QString origin = text(req.get_header_value("Origin"));
        const QString host = text(req.get_header_value("Host"));
        const QString scheme = services.options.tls() ? QStringLiteral("https://") : QStringLiteral("http://");
        return !host.isEmpty() && origin == scheme + host;
    }

    void loginPage(httplib::Response& res, int status, const QString& message, const QString& name)
    {
        Accounts accounts(services.folder);
        View view;
        if (!message.isEmpty())
            view.set("notice", noticeView(message, false));
        view.set("noAccount", !accounts.hasAnyAccount());
        view.set("name", text(name));
        sendPage(res, status, page(QStringLiteral("登录"), QStringLiteral("login"), view, nullptr));
    }

    // An answer given before the body was read: the connection closes after it, so that the
    // unread rest is never taken for the next request.
    static void refuseUnread(httplib::Response& res, int status, const QString& title, const QString& text)
    {
        leaveBodyUnread();
        res.set_header("Connection", "close");
        sendPage(res, status, page(title, notice(text, QStringLiteral("warning")), nullptr));
    }

    qint64 bodyLimit(const char* path) const
    {
        return std::string(path) == "/library/upload" ? services.options.maxUploadBytes
                                                      : services.options.maxFormBytes;
    }

    // The body of a post that passed the checks of its headers, read within `limit`, and its
    // form fields. False when an answer was sent instead.
    bool readForm(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader,
                  qint64 limit, httplib::Request& full, Form& form)
    {
        if (declaredLength(req) > limit) {
            refuseUnread(res, 413, QStringLiteral("请求过大"), QStringLiteral("请求过大。"));
            return false;
        }
        if (reader) {
            const BodyRead read = readBody(req, *reader, limit, full);
            if (read == BodyRead::TooLarge) {
                refuseUnread(res, 413, QStringLiteral("请求过大"), QStringLiteral("请求过大。"));
                return false;
            }
            if (read == BodyRead::Failed) {
                refuseUnread(res, 400, QStringLiteral("错误"), QStringLiteral("表单格式不正确。"));
                return false;
            }
        } else {
            full = req;
        }
        if (!parseForm(full, form)) {
            sendPage(res, 400, page(QStringLiteral("错误"), notice(QStringLiteral("表单格式不正确。"), QStringLiteral("warning")), nullptr));
            return false;
        }
        return true;
    }

    void login(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader)
    {
        if (!originAllowed(req))
            return refuseUnread(res, 403, QStringLiteral("拒绝"), QStringLiteral("来源不符，已拒绝。"));
        httplib::Request full;
        Form form;
        if (!readForm(req, res, reader, services.options.maxFormBytes, full, form))
            return;
        const QString name = UserAccounts::trimName(form.value(QStringLiteral("name")));
        const QString address = text(req.remote_addr);
        if (!throttle.begin(name, address, nowMs()))
            return loginPage(res, 429, QStringLiteral("登录失败次数过多，请稍后再试。"), name);
        Accounts accounts(services.folder);
        const std::optional<UserRecord> user = accounts.login(name, form.value(QStringLiteral("password")), &data);
        if (!user)
            return loginPage(res, 401, QStringLiteral("用户名或密码不正确。"), name);
        throttle.succeeded(name, address);
        const Session s = sessions.create(*user, nowMs());
        log.record(user->name, QString(), QStringLiteral("login from %1").arg(address));
        res.set_header("Set-Cookie", utf8(sessionCookie(s.token, false)));
        res.set_redirect("/", 303);
    }

    // A wall button or another system starting or stopping the alarm: no session, the token
    // (lingquanctl alarm token) in the header X-Alarm-Token, the body never read. Over plain
    // HTTP from another host the token would cross the network in the clear, to be replayed by
    // whoever saw it: refused there before it is looked at, even where --insecure-http lets
    // logins through. Failures count as failed logins of an account of their own.
    void tokenAlarm(const httplib::Request& req, httplib::Response& res, bool start)
    {
        leaveBodyUnread();
        res.set_header("Connection", "close");
        const auto answer = [&res](int status, const QString& line) {
            res.status = status;
            res.set_content((line + u'\n').toStdString(), "text/plain; charset=utf-8");
        };
        const QString address = text(req.remote_addr);
        if (!services.options.tls() && !WebServer::isLoopback(address))
            return answer(403, QStringLiteral("refused: the token is taken over HTTPS or from this host"));
        // No user name can start with a control character.
        static const QString account = QStringLiteral("\x01alarm-token");
        if (!throttle.begin(account, address, nowMs()))
            return answer(429, QStringLiteral("too many failed attempts, try again later"));
        QString stored;
        {
            std::shared_lock lock(data);
            stored = alarmtoken::storedHash(services.folder.config());
        }
        if (!alarmtoken::matches(stored, text(req.get_header_value("X-Alarm-Token"))))
            return answer(401, QStringLiteral("wrong token"));
        throttle.succeeded(account, address);
        QString why;
        {
            std::unique_lock lock(data);
            const QDateTime now = QDateTime::currentDateTime();
            if (start) {
                AlarmRequest request;
                request.who = QStringLiteral("token");
                request.from = address;
                why = startAlarm(services.folder, now, request, false);
            } else {
                why = stopAlarm(services.folder, now, QStringLiteral("token"), address, false);
            }
        }
        if (why.isEmpty())
            tellRingerAlarmChanged(services.folder);
        if (!why.isEmpty()) {
            const bool conflict = why == alarm::alreadyRunning() || why.startsWith(alarm::notRunning());
            return answer(conflict ? 409 : 503, why);
        }
        answer(200, start ? QStringLiteral("alarm started") : QStringLiteral("alarm stopped"));
    }

    // Everything a route needs before its handler runs: a session, the account as it is in
    // user.dat now, the right, and for a post the origin and the form token.
    // A post's body is read only once these checks passed, through `reader` (none: httplib
    // found no body to read).
    void guarded(const Route& route, const httplib::Request& req, httplib::Response& res,
                 const httplib::ContentReader* reader = nullptr)
    {
        const bool post = std::string(route.method) == "POST";
        const auto session = sessions.touch(cookieValue(req, kCookie), nowMs());
        if (!session) {
            if (post) {
                leaveBodyUnread();
                res.set_header("Connection", "close");
                return sendPage(res, 401, page(QStringLiteral("请先登录"), Message{{}, {}, QStringLiteral("/login"), QStringLiteral("登录")}, nullptr));
            }
            res.set_redirect("/login", 303);
            return;
        }
        Accounts accounts(services.folder);
        std::optional<UserRecord> user;
        {
            std::shared_lock lock(data);
            user = accounts.find(session->user);
        }
        // Gone, or its password, group or rights changed since the login (here or by another
        // program): the session ends.
        if (!user || accountStamp(*user) != session->stamp) {
            sessions.remove(session->token);
            res.set_header("Set-Cookie", utf8(sessionCookie(QString(), true)));
            if (post)
                return refuseUnread(res, 401, QStringLiteral("请先登录"), QStringLiteral("请先登录。"));
            res.set_redirect("/login", 303);
            return;
        }
        PageUser pu{user->name, session->formToken, mayUse(*user, Right::Schedule), mayUse(*user, Right::Library),
                    mayUse(*user, Right::Settings), mayUse(*user, Right::Users), mayUse(*user, Right::Alarm)};
        // Read for each page of an account that may stop it: the stop button is where the
        // alarm is seen.
        if (pu.alarm)
            pu.alarmRunning =
                health::readAlarm(health::alarmFile(services.folder)).runsAt(QDateTime::currentDateTime());
        httplib::Request full;
        Ctx c{post ? full : req, res, services, *user, pu, {}, session->token};
        if (post) {
            // Until the body is read, a refusal ends the connection.
            res.set_header("Connection", "close");
            leaveBodyUnread();
        }
        if (route.right && !mayUse(*user, *route.right))
            return c.refuse(403, QStringLiteral("没有权限。"));
        BodyBudget::Share share; // held while the body is in memory, the handler's run included
        if (post) {
            if (!originAllowed(req))
                return c.refuse(403, QStringLiteral("来源不符，已拒绝。"));
            const qint64 limit = bodyLimit(route.path);
            if (limit > services.options.maxFormBytes) {
                const qint64 length = declaredLength(req) < 0 ? limit : std::min(declaredLength(req), limit);
                share = longBodies.take(length);
                if (!share.held())
                    return refuseUnread(res, 503, QStringLiteral("忙"), QStringLiteral("正在接收其他上传，请稍后再试。"));
                allowLongerBody(length);
            }
            if (!readForm(req, res, reader, limit, full, c.form))
                return;
            res.headers.erase("Connection");
            keepBodyRead();
            if (!sameToken(c.form.value(QStringLiteral("form_token")), session->formToken))
                return c.refuse(403, QStringLiteral("表单已过期，请重新打开页面。"));
        }
        try {
            route.handler(c);
        } catch (const Error& e) {
            c.refuse(500, e.message());
        }
    }

    template <class Base>
    std::unique_ptr<GatedServer<Base>> gated(std::unique_ptr<GatedServer<Base>> s)
    {
        const ServerOptions& o = services.options;
        s->gate = &gate;
        s->limits.idleMs = o.connectionIdleMs;
        s->limits.requestMs = o.requestReadMs;
        s->limits.requestBytes = o.maxFormBytes + 64 * 1024;
        // Threads beyond the connections allowed: a connection over the bound is told so at
        // once instead of waiting for a thread.
        const int threads = o.connections + 32;
        s->new_task_queue = [threads] { return new GrowingPool(threads); };
        return s;
    }

    void install()
    {
        httplib::Server& s = *server;
        s.set_payload_max_length(size_t(services.options.maxUploadBytes));
        s.set_default_headers({
            {"Content-Security-Policy", "default-src 'none'; style-src 'self'; img-src 'self'; "
                                        "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
            {"X-Frame-Options", "DENY"},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "same-origin"},
            {"Cache-Control", "no-store"},
        });
        // Called for every answer of 400 and above; the console's own pages keep their text.
        s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return;
            const QString what = res.status == 404   ? QStringLiteral("页面不存在。")
                                 : res.status == 413 ? QStringLiteral("请求过大。")
                                 : res.status == 400 ? QStringLiteral("请求格式不正确。")
                                                     : QStringLiteral("请求未能处理。");
            sendPage(res, res.status, page(QStringLiteral("错误"), notice(what, QStringLiteral("warning")), nullptr));
        });
        s.Get("/static/style.css", [](const httplib::Request&, httplib::Response& res) {
            const QByteArray css = styleSheet();
            res.set_content(css.constData(), size_t(css.size()), "text/css; charset=utf-8");
        });
        s.Get("/login", [this](const httplib::Request&, httplib::Response& res) { loginPage(res, 200, {}, {}); });
        // Posts take their body through a content reader, so that nothing of it is read before
        // the headers passed their checks; httplib calls the plain handler when there is none.
        const auto post = [&s](const char* path, auto handle) {
            s.Post(path, [handle](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) { handle(req, res, &reader); });
            s.Post(path, [handle](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); });
        };
        post("/login", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
            login(req, res, reader);
        });
        post("/logout", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
            static const Route logout{"POST", "/logout", std::nullopt, [](Ctx& c) {
                                          c.s.sessions->remove(cookieValue(c.req, kCookie));
                                          c.res.set_redirect("/login", 303);
                                      }};
            guarded(logout, req, res, reader);
            if (res.status == 303)
                res.set_header("Set-Cookie", utf8(sessionCookie(QString(), true)));
        });
        post("/api/alarm/start", [this](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader*) { tokenAlarm(req, res, true); });
        post("/api/alarm/stop", [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader*) { tokenAlarm(req, res, false); });
        for (const Route& r : routes()) {
            if (std::string(r.method) == "GET") {
                s.Get(r.path, [this, r](const httplib::Request& req, httplib::Response& res) { guarded(r, req, res); });
            } else {
                post(r.path, [this, r](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader* reader) { guarded(r, req, res, reader); });
            }
        }
    }
};

WebServer::WebServer(const ProgramFolder& folder, const ServerOptions& options)
    : d(std::make_unique<Impl>(folder, options))
{
}

WebServer::~WebServer()
{
    stop();
}

void WebServer::setTestRinger(TestRinger ringer)
{
    d->services.ring = std::move(ringer);
}

bool WebServer::isLoopback(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray h = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, h.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, h.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool WebServer::start(QString* error)
{
    const ServerOptions& o = d->services.options;
    Accounts::decoyHash(); // made now, not within the first login with an unknown name
    if (o.tls()) {
        // A FIFO or a device would block the loading for ever.
        for (const QString& file : {o.tlsCert, o.tlsKey}) {
            struct stat st{};
            // errno speaks only for a stat() that failed; after one that worked it holds
            // whatever an earlier call left there.
            const bool found = ::stat(QFile::encodeName(file).constData(), &st) == 0;
            const int why = found ? 0 : errno;
            if (!found || !S_ISREG(st.st_mode)) {
                if (error)
                    *error = QStringLiteral("cannot load %1: %2")
                                 .arg(file, !found && why == ENOENT ? QStringLiteral("no such file")
                                            : !found              ? QString::fromLocal8Bit(strerror(why))
                                                                  : QStringLiteral("not a regular file"));
                return false;
            }
        }
        auto ssl = d->gated(std::make_unique<GatedServer<httplib::SSLServer>>(
            o.tlsCert.toLocal8Bit().constData(), o.tlsKey.toLocal8Bit().constData()));
        if (!ssl->is_valid()) {
            if (error)
                *error = QStringLiteral("cannot load the certificate %1 and key %2").arg(o.tlsCert, o.tlsKey);
            return false;
        }
        d->server = std::move(ssl);
    } else {
        d->server = d->gated(std::make_unique<GatedServer<httplib::Server>>());
    }
    d->install();
    // httplib's own options also set SO_REUSEPORT, which lets a second console bind the same
    // port and take half of the connections into another data folder.
    d->server->set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const std::string host = utf8(o.host);
    errno = 0;
    if (o.port == 0) {
        m_port = d->server->bind_to_any_port(host);
    } else {
        m_port = d->server->bind_to_port(host, o.port) ? o.port : -1;
    }
    if (m_port <= 0) {
        const int why = errno;
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2%3")
                         .arg(o.host)
                         .arg(o.port)
                         .arg(why == EADDRINUSE ? QStringLiteral(": address in use") : QString());
        return false;
    }
    if (o.tls())
        static_cast<GatedServer<httplib::SSLServer>*>(d->server.get())->widenBacklog();
    else
        static_cast<GatedServer<httplib::Server>*>(d->server.get())->widenBacklog();
    d->thread = std::thread([this] { d->server->listen_after_bind(); });
    // httplib's stop() does nothing before the accept loop runs, and the loop would then wait
    // for ever: stop() may only come once it is running.
    for (int i = 0; i < 5000 && !d->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void WebServer::stop()
{
    if (d->server)
        d->server->stop();
    d->gate.closeAll();
    if (d->thread.joinable())
        d->thread.join();
    d->log.flush();
}

} // namespace lq::web
