/*
 * Turns an output text into an OutputAddress and back. parse() refuses an empty text or one
 * holding a comma, blank or control character. It takes any other text without the "snapcast:"
 * prefix whole as a sink name, and splits a prefixed one into host, port and stream. toString()
 * joins the fields in that same form.
 */
#include "playback/core/OutputAddress.h"

namespace lq {

namespace {

// A character that would split the stored list, end its line or vanish as a blank at either end.
bool badCharacter(QChar c)
{
    return c == u',' || c.category() == QChar::Other_Control || c.isSpace();
}

// Writes the reason only when the caller passed a place for it, so parse() also works with a null
// `error`.
std::optional<OutputAddress> refuse(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

} // namespace

std::optional<OutputAddress> OutputAddress::parse(const QString& text, QString* error)
{
    if (text.isEmpty())
        return refuse(error, QStringLiteral("empty output name"));
    for (const QChar c : text) {
        if (badCharacter(c))
            return refuse(error,
                          QStringLiteral("an output name holds no blank, comma or control character: \"%1\"")
                              .arg(text));
    }
    OutputAddress out;
    if (!text.startsWith(kSnapcastPrefix)) {
        out.sink = text;
        return out;
    }
    const QString rest = text.mid(kSnapcastPrefix.size());
    const QString form = QStringLiteral("a Snapcast output is snapcast:HOST:PORT/STREAM: \"%1\"").arg(text);
    // Example: "snapcast:[::1]:1705/bells" leaves rest "[::1]:1705/bells"; the slash at 10 gives
    // hostPort "[::1]:1705" and stream "bells", the last colon at 5 gives host "[::1]" and port
    // 1705.
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0)
        return refuse(error, form);
    const QString hostPort = rest.left(slash);
    out.stream = rest.mid(slash + 1);
    // The last ":" ends the host, so a bracketed IPv6 address keeps its own.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    // A colon at 0 means an empty host; a second "/" would put a slash into the stream name.
    if (colon <= 0 || out.stream.isEmpty() || out.stream.contains(u'/'))
        return refuse(error, form);
    out.host = hostPort.left(colon);
    if (out.host.startsWith(u'[') != out.host.endsWith(u']') || out.host == u"[]")
        return refuse(error, form);
    // An unbracketed host with a colon, such as a bare IPv6 address, cannot be told apart from its
    // port.
    if (!out.host.startsWith(u'[') && out.host.contains(u':'))
        return refuse(error, form);
    bool ok = false;
    // toInt() fails on an empty or non-numeric port, as in "snapcast:host:/bells", leaving ok
    // false.
    out.port = hostPort.mid(colon + 1).toInt(&ok);
    if (!ok || out.port < 1 || out.port > 65535)
        return refuse(error, QStringLiteral("not a port (1 to 65535) in \"%1\"").arg(text));
    out.kind = Kind::Snapcast;
    return out;
}

QString OutputAddress::toString() const
{
    if (kind == Kind::Sink)
        return sink;
    return kSnapcastPrefix.toString() + host + u':' + QString::number(port) + u'/' + stream;
}

} // namespace lq
