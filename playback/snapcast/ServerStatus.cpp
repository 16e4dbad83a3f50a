/*
 * Turns a JSON-RPC answer to Server.GetStatus into a ServerStatus. parseStatus checks the
 * envelope, readStream fills one Stream per entry of the streams array, and readClients then walks
 * the groups and appends each group's clients to the stream that group plays. Streams must be read
 * before clients, because readClients looks its stream up among those already parsed. The first
 * bad stream or client aborts the whole parse through fail(), which writes the reason only when an
 * error pointer was given.
 */
#include "playback/snapcast/ServerStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace lq::snapcast {

int Stream::connectedClients() const
{
    // A stream whose groups list no clients counts 0.
    int n = 0;
    for (const Client& c : clients)
        n += c.connected ? 1 : 0;
    return n;
}

const Stream* ServerStatus::stream(const QString& id) const
{
    // Linear search returning the first match; the pointer points into `streams` and stays valid
    // only while that list is left unchanged.
    for (const Stream& s : streams) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

// "48000:16:2" gives {48000, 16, 2} and "44100:24:2" passes; "48000:12:2" fails on 12 % 8,
// "48000:16" on the count, "0:16:2" on positivity.
std::optional<SampleFormat> parseSampleFormat(const QString& text)
{
    const QStringList parts = text.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok || v[i] <= 0)
            return std::nullopt;
    }
    // The feed is written as whole little-endian integers.
    if (v[1] % 8 != 0 || v[1] > 32 || v[2] > 32)
        return std::nullopt;
    return SampleFormat{v[0], v[1], v[2]};
}

namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool readStream(const QJsonObject& o, Stream& s, QString* error)
{
    s.id = o.value(u"id").toString();
    const QJsonObject uri = o.value(u"uri").toObject();
    // The id and a non-empty uri object are required; a missing status only falls back to
    // "unknown".
    if (s.id.isEmpty() || uri.isEmpty())
        return fail(error, QStringLiteral("流缺少 id 或 uri"));
    s.state = o.value(u"status").toString(QStringLiteral("unknown"));
    s.scheme = uri.value(u"scheme").toString();
    s.host = uri.value(u"host").toString();
    s.path = uri.value(u"path").toString();
    const QJsonObject query = uri.value(u"query").toObject();
    for (auto it = query.begin(); it != query.end(); ++it)
        s.query.insert(it.key(), it.value().toString());
    // A source without a format runs in the server's default one.
    const QString format = s.query.value(QStringLiteral("sampleformat"), QStringLiteral("48000:16:2"));
    const std::optional<SampleFormat> f = parseSampleFormat(format);
    if (!f)
        return fail(error, QStringLiteral("流 %1 的采样格式 \"%2\" 无法使用").arg(s.id, format));
    s.format = *f;
    // The server keeps a source's extra query keys and reports them back: the only place its
    // status can carry the buffer (its own setting is not in the status).
    bool ok = false;
    // Query values come in as strings; a non-number or non-positive buffer leaves bufferMs empty,
    // so the feed falls back to its default.
    const int buffer = s.query.value(QStringLiteral("buffer")).toInt(&ok);
    if (ok && buffer > 0)
        s.bufferMs = buffer;
    return true;
}

bool readClients(const QJsonArray& groups, ServerStatus& status, QString* error)
{
    for (const QJsonValue& g : groups) {
        const QJsonObject group = g.toObject();
        Stream* stream = nullptr;
        // The loop does not stop at a match, so with duplicate stream ids the last one gets the
        // clients.
        for (Stream& s : status.streams) {
            if (s.id == group.value(u"stream_id").toString())
                stream = &s;
        }
        if (!stream)
            continue; // a group on a stream the server no longer has plays nothing
        for (const QJsonValue& c : group.value(u"clients").toArray()) {
            const QJsonObject o = c.toObject();
            // Only `connected` is required and must be a JSON bool; the other fields fall back:
            // name to the host's name and then to the id, latency to 0.
            if (!o.value(u"connected").isBool())
                return fail(error, QStringLiteral("客户端缺少 connected"));
            Client client;
            client.id = o.value(u"id").toString();
            const QJsonObject config = o.value(u"config").toObject();
            client.name = config.value(u"name").toString();
            if (client.name.isEmpty())
                client.name = o.value(u"host").toObject().value(u"name").toString(client.id);
            client.connected = o.value(u"connected").toBool();
            client.latencyMs = config.value(u"latency").toInt();
            stream->clients << client;
        }
    }
    return true;
}

} // namespace

std::optional<ServerStatus> parseStatus(const QByteArray& answer, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &parseError);
    if (doc.isNull() || !doc.isObject()) {
        fail(error, QStringLiteral("回答不是 JSON-RPC：%1").arg(parseError.errorString()));
        return std::nullopt;
    }
    const QJsonObject top = doc.object();
    // Any "error" key counts as a refusal; its message may be empty.
    if (top.contains(u"error")) {
        fail(error, QStringLiteral("服务器拒绝：%1")
                        .arg(top.value(u"error").toObject().value(u"message").toString()));
        return std::nullopt;
    }
    const QJsonObject server = top.value(u"result").toObject().value(u"server").toObject();
    // Streams must be an array, while a missing groups array just gives no clients, as toArray()
    // returns an empty array.
    if (server.isEmpty() || !server.value(u"streams").isArray()) {
        fail(error, QStringLiteral("回答中没有服务器状态"));
        return std::nullopt;
    }
    ServerStatus status;
    const QJsonObject self = server.value(u"server").toObject();
    // Left empty when the answer carries no version.
    status.version = self.value(u"snapserver").toObject().value(u"version").toString();
    for (const QJsonValue& v : server.value(u"streams").toArray()) {
        Stream s;
        if (!readStream(v.toObject(), s, error))
            return std::nullopt;
        status.streams << s;
    }
    if (!readClients(server.value(u"groups").toArray(), status, error))
        return std::nullopt;
    return status;
}

} // namespace lq::snapcast
