/*
 * Serves each accepted connection on a pool thread. It admits the connection through the gate and
 * wraps the socket, and the TLS session when there is one, in a stream whose reads stop at a
 * per-request deadline and byte budget. It then hands each request to httplib's processing.
 * Thread-local state lets a handler reach the stream to allow a longer body or to ask for a
 * lingering close. GrowingPool adds threads while none is idle and lets surplus idle ones end.
 */
#include "web/server/Connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>

namespace lq::web {

namespace {

// Steady-clock milliseconds, so changes to the wall clock never move a deadline.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool waitFor(int fd, short events, qint64 untilMs)
{
    for (;;) {
        const qint64 left = untilMs - nowMs();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        // Polls in steps of at most a second until the absolute deadline; an interrupted poll or a
        // timeout loops back and rechecks the time left.
        const int n = ::poll(&p, 1, int(std::min<qint64>(left, 1000)));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// The peer address as text, empty when getpeername fails or the family is neither IPv4 nor IPv6;
// the gate bounds connections per this text.
QByteArray peerAddress(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
    return QByteArray(text);
}

// A connection as httplib reads and writes it. Every read of a request ends at the request's
// deadline and within its byte budget, however the client paces its bytes.
class DeadlineStream : public httplib::Stream
{
public:
    DeadlineStream(int fd, SSL* ssl, ConnectionGate::Slot& slot, const ConnectionLimits& limits)
        : m_fd(fd), m_ssl(ssl), m_slot(slot), m_limits(limits)
    {
    }

    bool handshake()
    {
        // The whole handshake shares one request-length deadline; WANT_READ and WANT_WRITE wait on
        // the socket in that direction, and any other error ends it.
        const qint64 until = nowMs() + m_limits.requestMs;
        for (;;) {
            const int r = SSL_accept(m_ssl);
            if (r == 1)
                return true;
            const int e = SSL_get_error(m_ssl, r);
            if (e == SSL_ERROR_WANT_READ    ? !waitFor(m_fd, POLLIN, until)
                : e == SSL_ERROR_WANT_WRITE ? !waitFor(m_fd, POLLOUT, until)
                                            : true)
                return false;
        }
    }

    // Waits for the next request; false when none began in time.
    bool awaitRequest()
    {
        // While it waits the slot can be evicted, and its wait start lets the gate pick the
        // longest waiter.
        m_slot.reading = true;
        m_slot.waitingSinceMs = nowMs();
        // Bytes already buffered, or decrypted and held by TLS, count as a request begun, because
        // poll on the socket would not see them.
        const bool ready = m_begin < m_end || (m_ssl && SSL_pending(m_ssl) > 0) ||
                           waitFor(m_fd, POLLIN, nowMs() + m_limits.idleMs);
        m_deadlineMs = nowMs() + m_limits.requestMs;
        m_budget = m_limits.requestBytes;
        return ready;
    }

    void allow(qint64 bytes)
    {
        m_budget += bytes;
        // One more millisecond for every 64 bytes: allowing 6,400,000 bytes adds 100,000 ms, 100
        // seconds.
        m_deadlineMs += bytes / 64;
    }

    bool is_readable() const override
    {
        // Waits only until the request's deadline, not a fresh timeout, so a client trickling
        // bytes cannot stretch its request.
        return m_begin < m_end || (m_ssl && SSL_pending(m_ssl) > 0) || waitFor(m_fd, POLLIN, m_deadlineMs);
    }
    bool is_writable() const override { return waitFor(m_fd, POLLOUT, nowMs() + m_limits.writeMs); }

    // A read ran out of time or bytes, or the peer went: httplib may still answer 400, but
    // the connection ends after that.
    bool broken() const { return m_broken; }

    ssize_t read(char* ptr, size_t size) override
    {
        // An exhausted budget or a failed refill marks the stream broken, and the connection ends
        // after whatever httplib answers.
        if (m_budget <= 0 || (m_begin == m_end && !fill())) {
            m_broken = true;
            return -1;
        }
        // The smallest of what was asked, what is buffered and what the budget allows: with 4096
        // bytes buffered and 100 left in the budget, 100 bytes.
        const size_t n = std::min({size, m_end - m_begin, size_t(m_budget)});
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        m_budget -= qint64(n);
        // The request is being handled once its bytes stopped coming in.
        m_slot.reading = m_begin < m_end;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        // Writing means the request is being answered, so the gate may no longer evict this
        // connection.
        m_slot.reading = false;
        const qint64 until = nowMs() + m_limits.writeMs;
        for (;;) {
            if (m_ssl) {
                const int r = SSL_write(m_ssl, ptr, int(std::min<size_t>(size, INT_MAX)));
                if (r > 0)
                    return r;
                const int e = SSL_get_error(m_ssl, r);
                if (e == SSL_ERROR_WANT_WRITE  ? !waitFor(m_fd, POLLOUT, until)
                    : e == SSL_ERROR_WANT_READ ? !waitFor(m_fd, POLLIN, until)
                                               : true)
                    return -1;
            } else {
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a full send buffer waits
                // for POLLOUT until this write's own deadline.
                const ssize_t r = ::send(m_fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (r >= 0)
                    return r;
                if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                    !waitFor(m_fd, POLLOUT, until))
                    return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    bool fill()
    {
        m_slot.reading = true;
        m_begin = m_end = 0;
        for (;;) {
            if (m_ssl) {
                const int r = SSL_read(m_ssl, m_buffer, sizeof m_buffer);
                if (r > 0) {
                    m_end = size_t(r);
                    return true;
                }
                const int e = SSL_get_error(m_ssl, r);
                if (e == SSL_ERROR_WANT_READ    ? !waitFor(m_fd, POLLIN, m_deadlineMs)
                    : e == SSL_ERROR_WANT_WRITE ? !waitFor(m_fd, POLLOUT, m_deadlineMs)
                                                : true)
                    return false;
            } else {
                const ssize_t r = ::recv(m_fd, m_buffer, sizeof m_buffer, MSG_DONTWAIT);
                if (r > 0) {
                    m_end = size_t(r);
                    return true;
                }
                // recv returning 0 means the peer closed; otherwise the wait runs against the
                // request's deadline, so a slow sender fails once it passes.
                if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                    !waitFor(m_fd, POLLIN, m_deadlineMs))
                    return false;
            }
        }
    }

    void address(bool remote, std::string& ip, int& port) const
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        port = 0;
        if ((remote ? ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&addr), &len)
                    : ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len)) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto* a = reinterpret_cast<sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            port = ntohs(a->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
            port = ntohs(a->sin6_port);
        }
        // The ip is left unchanged and the port stays 0 when the address cannot be read; for any
        // other family the ip becomes empty.
        ip = text;
    }

    int m_fd;
    SSL* m_ssl;
    ConnectionGate::Slot& m_slot;
    const ConnectionLimits& m_limits;
    char m_buffer[4096];
    size_t m_begin = 0;
    size_t m_end = 0;
    qint64 m_deadlineMs = 0;
    qint64 m_budget = 0;
    bool m_broken = false;
};

// The stream this thread serves, used by allowLongerBody; null outside the request loop, where
// that call does nothing.
thread_local DeadlineStream* t_current = nullptr;
// Cleared before each request, set by a handler through leaveBodyUnread, and checked after process
// returns.
thread_local bool t_bodyLeftUnread = false;

// Ends the connection after an answer given before the body was read.
void lingeringClose(int fd, SSL* ssl)
{
    if (ssl)
        SSL_shutdown(ssl);
    ::shutdown(fd, SHUT_WR);
    const qint64 until = nowMs() + 1000;
    qint64 dropped = 0;
    char buf[16384];
    // Drains at most 4 MB for at most one second after the half-close, so a client still sending
    // can read the answer; end of stream or an error stops it early.
    while (dropped < 4 * 1024 * 1024 && waitFor(fd, POLLIN, until)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        dropped += std::max<ssize_t>(n, 0);
    }
}

} // namespace

void leaveBodyUnread()
{
    t_bodyLeftUnread = true;
}

void keepBodyRead()
{
    t_bodyLeftUnread = false;
}

void allowLongerBody(qint64 bytes)
{
    if (t_current)
        t_current->allow(bytes);
}

void serveConnection(int fd, SSL_CTX* tls, ConnectionGate& gate, const ConnectionLimits& limits,
                     const std::function<bool()>& stopped,
                     const std::function<bool(httplib::Stream&, bool, bool&)>& process)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The socket was made non-blocking because every read and write polls against a deadline; a
    // refused admission goes straight to closing.
    const auto slot = gate.admit(fd, peerAddress(fd), nowMs());
    if (slot) {
        SSL* ssl = tls ? SSL_new(tls) : nullptr;
        // Without TLS there is nothing to set up; with it, a failed SSL_new or SSL_set_fd closes
        // the connection with no handshake.
        if (!tls || (ssl && SSL_set_fd(ssl, fd) == 1)) {
            DeadlineStream stream(fd, ssl, *slot, limits);
            if (!ssl || stream.handshake()) {
                t_current = &stream;
                // At most requestsPerConnection requests; the last one is passed as closeAfter so
                // httplib closes after it, and the loop stops between requests once the server
                // stops.
                for (int left = limits.requestsPerConnection; left > 0 && !stopped(); --left) {
                    if (!stream.awaitRequest())
                        break;
                    bool closed = false;
                    t_bodyLeftUnread = false;
                    const bool ok = process(stream, left == 1, closed);
                    // An unread body leaves the stream in mid-request, so the connection cannot
                    // carry another request and is drained and closed.
                    if (t_bodyLeftUnread) {
                        lingeringClose(fd, ssl);
                        break;
                    }
                    if (!ok || closed || stream.broken())
                        break;
                }
                t_current = nullptr;
                if (ssl && !t_bodyLeftUnread)
                    SSL_shutdown(ssl);
            }
        }
        if (ssl)
            SSL_free(ssl);
        // Empties this thread's OpenSSL error queue, so the next connection served on the thread
        // does not see this one's errors.
        ERR_clear_error();
        // Frees this connection's place under both the per-address and the total bound.
        gate.release(slot);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

GrowingPool::~GrowingPool()
{
    shutdown();
}

void GrowingPool::enqueue(std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    reapEnded();
    m_jobs.push_back(std::move(fn));
    // A thread starts when queued jobs outnumber idle threads and the maximum allows it: with 2
    // idle and a third job queued, one more starts.
    if (int(m_jobs.size()) > m_idle && int(m_threads.size()) < m_max)
        m_threads.emplace_back([this] { work(); });
    m_wake.notify_one();
}

void GrowingPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        const bool woken = m_wake.wait_for(lock, std::chrono::milliseconds(m_idleMs),
                                           [this] { return m_stop || !m_jobs.empty(); });
        --m_idle;
        // Only a timed-out wait can end a thread, and only while live threads not already ending
        // exceed m_kept: with 10 threads, 1 ending and 8 kept, one more ends.
        if (!woken && int(m_threads.size() - m_ended.size()) > m_kept) {
            // Idle, and more threads live than are kept: this one ends; the next enqueue or
            // the shutdown joins it.
            m_ended.push_back(std::this_thread::get_id());
            return;
        }
        // On stop, queued jobs still run before the thread returns.
        if (m_stop && m_jobs.empty())
            return;
        if (m_jobs.empty())
            continue;
        auto fn = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The job runs without the lock, so other threads can take jobs and callers can enqueue
        // meanwhile.
        lock.unlock();
        fn();
        lock.lock();
    }
}

void GrowingPool::reapEnded()
{
    for (const std::thread::id id : m_ended) {
        for (auto t = m_threads.begin(); t != m_threads.end(); ++t) {
            if (t->get_id() == id) {
                // It gave up the lock on its way out and needs it no more.
                t->join();
                m_threads.erase(t);
                break;
            }
        }
    }
    m_ended.clear();
}

int GrowingPool::threadCount()
{
    std::lock_guard lock(m_mutex);
    reapEnded();
    return int(m_threads.size());
}

void GrowingPool::shutdown()
{
    std::list<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // The threads are taken out under the lock and joined outside it, since each needs the
        // lock to see the stop and return.
        threads.swap(m_threads);
        m_ended.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : threads)
        t.join();
}

} // namespace lq::web
