#include "runtime/core/TestRingServer.h"

#include "runtime/core/TestRingLink.h"
#include "runtime/core/TestRingRequest.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace lq {

TestRingServer::TestRingServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    // Only this user's programs may ask.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &TestRingServer::onConnection);
}

TestRingServer::~TestRingServer()
{
    m_server.close();
}

bool TestRingServer::listen(const QString& path, QString* error)
{
    // Asked before listening: with access options Qt puts the socket in place by renaming it,
    // which would take the link from a running ringer without a word.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500)) {
        if (error)
            *error = QStringLiteral("another ringer answers test rings on %1").arg(path);
        return false;
    }
    // Nobody answers: what is left of a ringer that ended without cleaning up, if anything.
    QLocalServer::removeServer(path);
    if (m_server.listen(path))
        return true;
    if (error)
        *error = m_server.errorString();
    return false;
}

void TestRingServer::onConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        QPointer<QLocalSocket> guard(socket);
        // A client that connects and says nothing does not hold a connection for ever.
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, &QLocalSocket::abort);
        timeout->start(kRequestTimeoutMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto handled = std::make_shared<bool>(false);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard, timeout, handled] {
            if (!guard || *handled)
                return;
            const QByteArray seen = guard->peek(testring::kMaxRequestBytes + 2);
            const qsizetype end = seen.indexOf('\n');
            if (end < 0) {
                if (seen.size() > testring::kMaxRequestBytes)
                    guard->abort();
                return;
            }
            *handled = true;
            timeout->stop();
            const testring::Request request = testring::Request::parse(guard->read(end + 1).left(end));
            m_handler(request.key, request.timetable, [guard](const QString& why) {
                if (!guard)
                    return;
                const QString line = why.isEmpty() ? QStringLiteral("ok") : QStringLiteral("no ") + why;
                guard->write(line.simplified().toUtf8() + '\n');
                guard->disconnectFromServer();
            });
        });
    }
}

} // namespace lq
