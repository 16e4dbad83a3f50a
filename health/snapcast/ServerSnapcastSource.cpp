/*
 * Turns each output text into host, port and stream, asks each distinct server for its status once
 * per read(), and reports for every output whether the server answered, whether its stream exists,
 * how many clients it has and which are connected. Results keep the order of outputs, and an
 * output that does not parse still gets an entry with an error.
 */
#include "health/snapcast/ServerSnapcastSource.h"

#include "playback/snapcast/StatusClient.h"

#include <QHash>

#include <optional>

namespace lq::health {

namespace {

struct Address
{
    QString host;
    quint16 port = 0;
    QString stream;
};

// "snapcast:HOST:PORT/STREAM" (a numeric IPv6 host in brackets).
std::optional<Address> parseOutput(const QString& output)
{
    static const QString prefix = QStringLiteral("snapcast:");
    if (!output.startsWith(prefix))
        return std::nullopt;
    const QString rest = output.mid(prefix.size());
    const qsizetype slash = rest.indexOf(u'/');
    const QString hostPort = rest.left(slash);
    const qsizetype colon = hostPort.lastIndexOf(u':');
    // Refuses a missing slash or a host part with no colon; e.g. "snapcast:[::1]:1705/default"
    // splits at the last colon, so the host is "[::1]" and loses its brackets below.
    if (slash <= 0 || colon <= 0)
        return std::nullopt;
    Address a;
    a.host = hostPort.left(colon);
    if (a.host.startsWith(u'[') && a.host.endsWith(u']'))
        a.host = a.host.mid(1, a.host.size() - 2);
    bool ok = false;
    const uint port = hostPort.mid(colon + 1).toUInt(&ok);
    // The range check comes afterwards, so a port such as 70000 read here is still refused.
    a.port = quint16(port);
    a.stream = rest.mid(slash + 1);
    if (!ok || port == 0 || port > 65535 || a.host.isEmpty() || a.stream.isEmpty())
        return std::nullopt;
    return a;
}

} // namespace

QList<SnapcastState> ServerSnapcastSource::read(const QStringList& outputs)
{
    // Keyed by "host:port", so streams on one server cost one fetch; a failed fetch is kept too,
    // with its error, and not retried for later outputs.
    QHash<QString, std::pair<std::optional<snapcast::ServerStatus>, QString>> asked;
    QList<SnapcastState> states;
    for (const QString& output : outputs) {
        SnapcastState state;
        state.output = output;
        const std::optional<Address> a = parseOutput(output);
        if (!a) {
            state.error = QStringLiteral("not HOST:PORT/STREAM");
            states << state;
            continue;
        }
        const QString server = QStringLiteral("%1:%2").arg(a->host).arg(a->port);
        if (!asked.contains(server)) {
            QString error;
            std::optional<snapcast::ServerStatus> status =
                snapcast::fetchStatus(a->host, a->port, m_timeoutMs, &error);
            asked.insert(server, {std::move(status), error});
        }
        const auto& [status, error] = asked.value(server);
        state.server = status.has_value();
        // Whatever error the fetch gave is copied, and a missing stream replaces it below.
        state.error = error;
        if (status) {
            if (const snapcast::Stream* s = status->stream(a->stream)) {
                state.stream = true;
                state.clients = int(s->clients.size());
                for (const snapcast::Client& c : s->clients) {
                    if (c.connected)
                        state.connected << c.name;
                }
            } else {
                state.error = QStringLiteral("no stream %1").arg(a->stream);
            }
        }
        states << state;
    }
    return states;
}

} // namespace lq::health
