/*
 * Runs a TCP control port on localhost in a thread of its own and answers each request line with a
 * fixed reply, or hangs up at once when asked to. The constructor returns only once the port is
 * known. The destructor posts a quit to the thread's event loop and waits for the thread.
 */
#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>

namespace lq::test {

// A control port on its own thread (the client under test blocks the test's thread): reads the
// request line and sends `reply`; with `closeAtOnce` it hangs up without a word instead.
class FakeServer
{
public:
    FakeServer(QByteArray reply, bool closeAtOnce = false)
    {
        // Carries the chosen port back from the server thread; get() below blocks until it is set,
        // so the lambda's reference to this local stays valid for as long as it is used.
        std::promise<quint16> port;
        std::future<quint16> ready = port.get_future();
        m_thread.reset(QThread::create([this, reply, closeAtOnce, &port] {
            QTcpServer server;
            // No port is given, so the system picks a free one, read back below.
            server.listen(QHostAddress::LocalHost);
            QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, reply, closeAtOnce] {
                QTcpSocket* s = server.nextPendingConnection();
                if (closeAtOnce) {
                    s->close();
                    return;
                }
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, reply] {
                    // Waits for a whole line; readAll then drops it along with anything after it.
                    if (s->canReadLine()) {
                        s->readAll();
                        s->write(reply);
                        s->flush();
                    }
                });
            });
            port.set_value(server.serverPort());
            QEventLoop loop;
            // Published before exec() so that the destructor, which spins until this is set, can
            // post the quit to this loop.
            m_loop = &loop;
            loop.exec();
        }));
        m_thread->start();
        m_port = ready.get();
    }
    ~FakeServer()
    {
        while (!m_loop)
            QThread::msleep(1);
        // Queued, so the quit runs in the server thread's own loop; the wait below caps teardown
        // at five seconds.
        QMetaObject::invokeMethod(m_loop.load(), &QEventLoop::quit, Qt::QueuedConnection);
        m_thread->wait(5000);
    }
    quint16 port() const { return m_port; }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<QEventLoop*> m_loop{nullptr};
    quint16 m_port = 0;
};

} // namespace lq::test
