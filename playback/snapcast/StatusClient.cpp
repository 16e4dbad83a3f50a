#include "playback/snapcast/StatusClient.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace lq::snapcast {

namespace {

constexpr int kRequestId = 1;

int remaining(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

// The answer to our request among the lines read so far; the server may send notifications
// (players coming and going) before it. Empty while it has not come.
QByteArray answerIn(QByteArray& pending)
{
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end).trimmed();
        pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // A line that is not JSON is returned too: the parse says what is wrong with it.
        if (o.isEmpty() || o.value(u"id").toInt(-1) == kRequestId)
            return line;
    }
    return {};
}

} // namespace

std::optional<ServerStatus> fetchStatus(const QString& host, quint16 port, int timeoutMs, QString* error)
{
    const QString where = QStringLiteral("Snapcast 服务器 %1:%2").arg(host).arg(port);
    const auto failed = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1：%2").arg(where, why);
        return std::nullopt;
    };
    QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(remaining(deadline)))
        return failed(socket.error() == QAbstractSocket::SocketTimeoutError
                          ? QStringLiteral("连接超时")
                          : QStringLiteral("无法连接（%1）").arg(socket.errorString()));
    socket.write(QByteArrayLiteral("{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"Server.GetStatus\"}\r\n"));
    QByteArray pending;
    QByteArray answer;
    while (answer.isEmpty()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(remaining(deadline))) {
            if (socket.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
                return failed(QStringLiteral("未回答就断开了连接"));
            return failed(QStringLiteral("%1 ms 内没有回答").arg(timeoutMs));
        }
        pending += socket.readAll();
        if (pending.size() > kMaxAnswerBytes)
            return failed(QStringLiteral("回答过长"));
        answer = answerIn(pending);
    }
    QString why;
    std::optional<ServerStatus> status = parseStatus(answer, &why);
    if (!status)
        return failed(why);
    return status;
}

} // namespace lq::snapcast
