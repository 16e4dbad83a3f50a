// serve: the web console on the data folder until SIGINT or SIGTERM. Without TLS it listens
// only on a loopback address unless --insecure-http is given.
#include "cli/Command.h"
#include "runtime/core/TestRingLink.h"
#include "web/server/Accounts.h"
#include "web/server/WebServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lq::cli {

namespace {

int g_quitPipe[2] = {-1, -1};
constexpr int kNice = 10;

void onSignal(int)
{
    const char c = 'q';
    [[maybe_unused]] ssize_t n = ::write(g_quitPipe[1], &c, 1);
}

// "127.0.0.1:8642", "[::1]:8642", "0.0.0.0:80".
bool parseListen(const QString& text, QString& host, int& port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    port = text.mid(colon + 1).toInt(&ok);
    return ok && port > 0 && port < 65536 && !host.isEmpty();
}

int serve(QStringList args, const ProgramFolder& folder, QTextStream& out, QTextStream& err)
{
    web::ServerOptions options;
    bool insecure = false;
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        auto value = [&]() -> std::optional<QString> {
            if (args.isEmpty())
                return std::nullopt;
            return args.takeFirst();
        };
        if (opt == u"--listen") {
            const auto v = value();
            if (!v || !parseListen(*v, options.host, options.port))
                usageError(QStringLiteral("--listen takes ADDRESS:PORT"));
        } else if (opt == u"--tls-cert") {
            const auto v = value();
            if (!v)
                usageError(QStringLiteral("--tls-cert takes a file"));
            options.tlsCert = *v;
        } else if (opt == u"--tls-key") {
            const auto v = value();
            if (!v)
                usageError(QStringLiteral("--tls-key takes a file"));
            options.tlsKey = *v;
        } else if (opt == u"--insecure-http") {
            insecure = true;
        } else {
            usageError(QStringLiteral("unknown option: %1").arg(opt));
        }
    }
    if (options.tlsCert.isEmpty() != options.tlsKey.isEmpty())
        usageError(QStringLiteral("--tls-cert and --tls-key go together"));
    if (!options.tls() && !insecure && !web::WebServer::isLoopback(options.host)) {
        fail(QStringLiteral("refusing to serve passwords without TLS on %1: give --tls-cert and "
                            "--tls-key, or --insecure-http on a network you trust")
                 .arg(options.host));
    }
    if (insecure && !options.tls())
        err << "lingquanctl: warning: --insecure-http: passwords and session cookies cross the network "
               "in the clear\n";
    if (!web::Accounts(folder).hasAnyAccount())
        err << "lingquanctl: no account yet: make the first one with 'lingquanctl user add NAME --admin'\n";
    err.flush();

    // Below the ringer in the scheduler's eyes: on a small box the bells share the cores with
    // this server, and a burst of page requests must not delay a bell. Threads made from here
    // on (the server's pool, the journal's writer) inherit it.
    if (::getpriority(PRIO_PROCESS, 0) < kNice)
        ::setpriority(PRIO_PROCESS, 0, kNice);
    web::WebServer server(folder, options);
    // A test ring is played by the running ringer, between its bells; never by this process,
    // where it could sound beside a bell.
    server.setTestRinger([folder](const QString& key, const QString& timetable, const QString&) {
        return askTestRing(folder, key, timetable);
    });
    QString error;
    if (!server.start(&error)) {
        fail(error);
    }
    const QString host = options.host.contains(u':') ? u'[' + options.host + u']' : options.host;
    out << "serving " << (options.tls() ? "https" : "http") << "://" << host << ':' << server.port() << "/\n";
    out.flush();

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_quitPipe) != 0) {
        fail(QStringLiteral("cannot set up signal handling"));
    }
    QSocketNotifier notifier(g_quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QCoreApplication::exec();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    server.stop();
    ::close(g_quitPipe[0]);
    ::close(g_quitPipe[1]);
    return kOk;
}

int run(Context& c)
{
    return serve(c.args.takeAll(), c.folder(), c.out, c.err);
}

} // namespace

const Command& serveCommand()
{
    static const Command command{"serve", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
