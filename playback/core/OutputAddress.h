#pragma once

#include <QString>

#include <optional>

namespace lq {

// Where a bell can be sent: a sink of the sound server, named as `output list` prints it, or a
// Snapcast stream written as "snapcast:HOST:PORT/STREAM" (the server's control port and the
// name of the stream to feed). Zones are stored as these texts joined by ",", so neither kind
// may hold a "," or a blank at either end.
struct OutputAddress
{
    enum class Kind
    {
        Sink,
        Snapcast
    };
    Kind kind = Kind::Sink;
    QString sink;   // Sink: the sound server's name for it
    QString host;   // Snapcast: the server's host name or address ("[...]" around IPv6)
    int port = 0;   // Snapcast: its JSON-RPC control port
    QString stream; // Snapcast: the stream's name

    static constexpr QStringView kSnapcastPrefix = u"snapcast:";

    // Nothing, with `error` saying what is wrong, for a text that is no output.
    static std::optional<OutputAddress> parse(const QString& text, QString* error = nullptr);
    // The text parse() reads back as this output.
    QString toString() const;
    bool isSnapcast() const { return kind == Kind::Snapcast; }

    friend bool operator==(const OutputAddress&, const OutputAddress&) = default;
};

} // namespace lq
