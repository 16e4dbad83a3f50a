#pragma once

#include "web/server/ConnectionGate.h"

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace lq::web {

// How long a connection may take: the limits that keep slow or idle clients from holding the
// server's threads.
struct ConnectionLimits
{
    qint64 idleMs = 5000;             // waiting for the first or the next request
    qint64 requestMs = 10000;         // the whole request line, headers and a form's body
    qint64 requestBytes = 128 * 1024; // the same, in bytes
    qint64 writeMs = 5000;            // room for each piece of the answer
    int requestsPerConnection = 100;
};

// Serves one accepted connection to its end and closes it: the TLS handshake when `tls` is
// given, then requests one after another, each handed to `process` (httplib's own request
// processing) over a stream whose reads end at the request's deadline.
// `stopped` says when the server is stopping.
void serveConnection(int fd, SSL_CTX* tls, ConnectionGate& gate, const ConnectionLimits& limits,
                     const std::function<bool()>& stopped,
                     const std::function<bool(httplib::Stream&, bool closeAfter, bool& closed)>& process);

// Lets the body of the request this thread is reading take longer and be larger: `bytes` more,
// at a pace of at least 64 KB a second. For the body of an upload its headers allowed.
void allowLongerBody(qint64 bytes);

// The request this thread serves is answered without its body read: the connection ends after
// the answer. The rest of the body is read and dropped for a moment first, so that the client,
// still sending, gets to read the answer instead of a reset connection.
void leaveBodyUnread();
// Takes that back: the body was read after all.
void keepBodyRead();

// The console's server: httplib's request handling over connections served as above.
template <class Base> class GatedServer : public Base
{
public:
    using Base::Base;

    ConnectionGate* gate = nullptr;
    ConnectionLimits limits;

    // httplib 0.11 listens with a backlog of 5: fifty phones connecting at once would see their
    // connections dropped and tried again a second or more later. Listening again on the bound
    // socket widens the queue.
    void widenBacklog() { ::listen(this->svr_sock_, SOMAXCONN); }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        SSL_CTX* tls = nullptr;
        if constexpr (std::is_base_of_v<httplib::SSLServer, Base>)
            tls = this->ssl_context();
        serveConnection(
            sock, tls, *gate, limits, [this] { return this->svr_sock_ == INVALID_SOCKET; },
            [this](httplib::Stream& strm, bool closeAfter, bool& closed) {
                return this->process_request(strm, closeAfter, closed, nullptr);
            });
        return true;
    }
};

// httplib's task queue with a fixed number of threads holds each connection's thread while it
// waits; this one starts another thread (up to `maxThreads`) whenever none is free, so a new
// connection is taken up at once and the gate can make room for it. A thread beyond the first
// `keptThreads` that has had nothing to do for `idleMs` ends: a burst of connections leaves no
// crowd of threads behind.
class GrowingPool : public httplib::TaskQueue
{
public:
    explicit GrowingPool(int maxThreads, int keptThreads = 8, int idleMs = 60'000)
        : m_max(maxThreads), m_kept(keptThreads), m_idleMs(idleMs)
    {
    }
    ~GrowingPool() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;
    // Threads that have not ended yet.
    int threadCount();

private:
    void work();
    // Joins the threads that ended; with m_mutex held.
    void reapEnded();

    const int m_max;
    const int m_kept;
    const int m_idleMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<std::function<void()>> m_jobs;
    std::list<std::thread> m_threads;
    std::vector<std::thread::id> m_ended;
    int m_idle = 0;
    bool m_stop = false;
};

} // namespace lq::web
