#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace lq::snapcast {

// A player the server knows, as its status lists it.
struct Client
{
    QString id;
    QString name; // the host's name, or the name set for the player
    bool connected = false;
    int latencyMs = 0; // the player's own latency setting
};

// A stream's PCM format ("48000:16:2" in the server's words).
struct SampleFormat
{
    int rate = 48000;
    int bits = 16;
    int channels = 2;
    int bytesPerFrame() const { return bits / 8 * channels; }
    bool operator==(const SampleFormat&) const = default;
};

// One stream: where its sound comes from and who plays it.
struct Stream
{
    QString id;
    QString state;  // "idle", "playing", "unknown"
    QString scheme; // the source's kind: "pipe", "tcp", "process", ...
    QString host;   // for a tcp source, "HOST:PORT"
    QString path;   // for a pipe source, the pipe's path
    QMap<QString, QString> query;
    SampleFormat format;
    QList<Client> clients; // the clients of every group that plays this stream
    // The server's buffer (how long after the server reads a sample the players sound it), when
    // the status carries it: the server does not report its own setting, so it is read from the
    // source's query key "buffer", which the configuration sets to the same value.
    std::optional<int> bufferMs;

    int connectedClients() const;
};

// What Server.GetStatus answered.
struct ServerStatus
{
    QString version;
    QList<Stream> streams;

    const Stream* stream(const QString& id) const;
};

// Reads a JSON-RPC answer to Server.GetStatus. Returns nothing and says why in `error` for
// anything that is not that answer: not JSON, a JSON-RPC error, a missing or mistyped field.
std::optional<ServerStatus> parseStatus(const QByteArray& answer, QString* error);

// "48000:16:2"; nothing when it is not three positive numbers with whole bytes a sample.
std::optional<SampleFormat> parseSampleFormat(const QString& text);

} // namespace lq::snapcast
