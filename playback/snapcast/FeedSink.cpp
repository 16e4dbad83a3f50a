/*
 * Feeds a sound server's stream through its source, either a named pipe on this machine or a TCP
 * source the server listens on. open() checks the stream with unsupported(), then opens the pipe
 * or connects, keeping one non-blocking descriptor in m_fd and a place name in m_where for error
 * texts. prime() sends the first block and returns the steady-clock moment the server took it, and
 * write() sends the rest. Every wait runs in 20 ms slices and gives up early once m_cancelled is
 * set, so setting it ends a blocked call within about a slice. close() releases the descriptor and
 * is also run by open() and the destructor.
 */
#include "playback/snapcast/FeedSink.h"

#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lq::snapcast {

namespace {

// How often a wait looks whether it was cancelled.
constexpr int kSliceMs = 20;

// Reads errno as it is at the call, so it must come before anything else that can change errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Connects without blocking for longer than the bound; -1 with `error` set when it cannot.
int connectTcp(const QString& host, const QString& port, const std::atomic<bool>& cancelled, QString* error)
{
    addrinfo hints{};
    // AF_UNSPEC returns IPv4 and IPv6 candidates alike; they are tried in the order given until
    // one connects.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found);
        rc != 0) {
        *error = QString::fromLocal8Bit(gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    // The loop ends as soon as fd holds a connected socket; each failed socket is closed and fd
    // reset to -1.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        // Non-blocking, so connect() returns EINPROGRESS at once and the wait below can be bounded
        // and cancelled.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        bool connected = false;
        if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // For example, a bound of 100 ms gives at most five polls of 20 ms each.
            for (int waited = 0; waited < FeedSink::kConnectTimeoutMs && !cancelled; waited += kSliceMs) {
                if (::poll(&p, 1, kSliceMs) > 0) {
                    int so = 0;
                    socklen_t len = sizeof so;
                    // SO_ERROR gives the outcome of the pending connect; it is copied into errno
                    // so systemError() names the real cause.
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
                    errno = so;
                    connected = so == 0;
                    break;
                }
                // Left as the cause if the bound runs out or the wait is cancelled before the
                // socket becomes writable.
                errno = ETIMEDOUT;
            }
        }
        if (!connected) {
            *error = systemError();
            ::close(fd);
            fd = -1;
        }
    }
    // When every candidate fails, error holds the failure of the last one tried.
    freeaddrinfo(found);
    return fd;
}

} // namespace

FeedSink::~FeedSink()
{
    close();
}

QString FeedSink::unsupported(const Stream& stream)
{
    if (stream.scheme == u"pipe")
        return {};
    if (stream.scheme == u"tcp") {
        // A TCP source with no mode in its query counts as a server.
        if (stream.query.value(QStringLiteral("mode"), QStringLiteral("server")) == u"server")
            return {};
        return QStringLiteral("流 %1 的 TCP 来源自己连接别处（mode=client），无法写入").arg(stream.id);
    }
    return QStringLiteral("流 %1 的来源是 %2，只能写入 pipe 或 tcp 来源").arg(stream.id, stream.scheme);
}

QString FeedSink::open(const Stream& stream, const QString& serverHost)
{
    // Any descriptor from an earlier open() is released first, even when this one fails.
    close();
    if (const QString why = unsupported(stream); !why.isEmpty())
        return why;
    if (stream.scheme == u"pipe") {
        // Set before the checks so the error texts can name the pipe.
        m_pipe = true;
        m_where = stream.path;
        struct stat st
        {
        };
        if (::stat(stream.path.toLocal8Bit().constData(), &st) != 0 || !S_ISFIFO(st.st_mode))
            return QStringLiteral("流 %1 的管道 %2 不存在（服务器不在这台电脑上？）")
                .arg(stream.id, stream.path);
        // Opened for reading too: a write-only open fails while the server, between two tries
        // to read a pipe nobody writes, has its end closed. Never read from.
        m_fd = ::open(stream.path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return QStringLiteral("无法打开流 %1 的管道 %2：%3").arg(stream.id, stream.path, systemError());
        return {};
    }
    m_pipe = false;
    // host has the form address:port; splitting at the last colon keeps the colons of an IPv6
    // address in the host part.
    const int colon = stream.host.lastIndexOf(u':');
    QString host = stream.host.left(colon);
    const QString port = stream.host.mid(colon + 1);
    // A wildcard listen address means the server listens everywhere, so the server's own host is
    // dialled instead.
    if (host.isEmpty() || host == u"0.0.0.0" || host == u"::" || host == u"[::]")
        host = serverHost;
    m_where = host + u':' + port;
    QString error;
    m_fd = connectTcp(host, port, m_cancelled, &error);
    if (m_fd < 0)
        return QStringLiteral("无法连接流 %1 的 TCP 来源 %2：%3").arg(stream.id, m_where, error);
    return {};
}

bool FeedSink::waitWritable(int timeoutMs)
{
    pollfd p{m_fd, POLLOUT, 0};
    for (int waited = 0; waited < timeoutMs && !m_cancelled; waited += kSliceMs) {
        if (::poll(&p, 1, kSliceMs) > 0)
            return !(p.revents & (POLLERR | POLLHUP));
    }
    return false;
}

bool FeedSink::write(const QByteArray& data, QString* error)
{
    // Counts the bytes taken so far, so a partial send resumes right after them.
    qsizetype done = 0;
    while (done < data.size()) {
        if (m_cancelled) {
            *error = QStringLiteral("已停止");
            return false;
        }
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; on a pipe
        // send() fails with ENOTSOCK and write() is used.
        const ssize_t n = ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = ::write(m_fd, data.constData() + done, size_t(data.size() - done));
            if (w >= 0) {
                done += w;
                continue;
            }
        } else if (n >= 0) {
            done += n;
            continue;
        }
        // EAGAIN means the buffer is full; any other error ends the write.
        if (errno != EAGAIN && errno != EINTR) {
            *error = QStringLiteral("写入 %1 失败：%2").arg(m_where, systemError());
            return false;
        }
        // When cancelled, the loop's top reports the stop instead of a stall.
        if (!waitWritable(kStallTimeoutMs) && !m_cancelled) {
            *error = QStringLiteral("服务器不再读取 %1").arg(m_where);
            return false;
        }
    }
    return true;
}

std::optional<FeedSink::SteadyTime> FeedSink::primePipe(const QByteArray& primer, QString* error)
{
    // The server reads the pipe again every 100 ms or so while nobody writes it; the moment it
    // takes the primer is the moment it stamps it with, seen here as the pipe emptying.
    if (!write(primer, error))
        return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPrimeTimeoutMs);
    while (!m_cancelled && std::chrono::steady_clock::now() < until) {
        int queued = 0;
        // FIONREAD gives the bytes still queued in the pipe, which this descriptor can see as it
        // also holds the read end.
        if (::ioctl(m_fd, FIONREAD, &queued) != 0) {
            *error = QStringLiteral("无法查看管道 %1：%2").arg(m_where, systemError());
            return std::nullopt;
        }
        // For example, with a 4096-byte primer, 4096 queued means untouched and anything less
        // means the server has begun reading it.
        if (queued < primer.size())
            return std::chrono::steady_clock::now();
        // Polling every half millisecond keeps the returned moment close to the server's read.
        QThread::usleep(500);
    }
    *error = m_cancelled
                 ? QStringLiteral("已停止")
                 : QStringLiteral("服务器没有读取管道 %1（%2 ms 内）").arg(m_where).arg(kPrimeTimeoutMs);
    return std::nullopt;
}

std::optional<FeedSink::SteadyTime> FeedSink::prime(const QByteArray& primer, QString* error)
{
    if (m_fd < 0) {
        *error = QStringLiteral("来源没有打开");
        return std::nullopt;
    }
    if (m_pipe)
        return primePipe(primer, error);
    // A TCP source stamps its first block as it arrives, which on the server's own network is
    // as it is sent; the server waits for the whole block before it reads it.
    const SteadyTime sent = std::chrono::steady_clock::now();
    if (!write(primer, error))
        return std::nullopt;
    return sent;
}

void FeedSink::close()
{
    // Resetting to -1 makes a second close() do nothing.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace lq::snapcast
