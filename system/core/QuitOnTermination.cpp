#include "system/core/QuitOnTermination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lq {

#ifdef Q_OS_UNIX

namespace {

// A signal handler may only write to a descriptor; the event loop reads the other end.
int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
}

} // namespace

QuitOnTermination::QuitOnTermination()
{
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(g_pipe[0], &c, 1);
        m_requested = true;
        // exit(), not quit(): Qt 6's quit() first asks every window to close and gives up when
        // one refuses, and the main window only hides to the tray. Without a running event
        // loop exit() does nothing: requested() tells the caller not to start one.
        QCoreApplication::exit(0);
    });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
}

QuitOnTermination::~QuitOnTermination()
{
    if (!m_notifier)
        return;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

#else
// Elsewhere the system ends a program through its windows' messages, which Qt turns into the
// usual quit.
QuitOnTermination::QuitOnTermination() = default;
QuitOnTermination::~QuitOnTermination() = default;
#endif

} // namespace lq
