/*
 * Turns request bodies into a Form. Multipart text parts are taken as httplib parsed them, and
 * URL-encoded bodies are split and percent-decoded here. Both paths insist on valid UTF-8, and any
 * malformed piece fails the whole parse instead of giving a partial form.
 */
#include "web/server/FormParse.h"

#include <httplib.h>

#include <QStringDecoder>

namespace lq::web {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Example: "a+b%C3%A9" gives the bytes "a b" then 0xC3 0xA9, decoded as "a bé". A "%" followed by
// fewer than two characters, or by a non-hex digit, fails.
bool decodeComponent(const QByteArray& in, QString& out)
{
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            if (i + 2 >= in.size())
                return false;
            const int hi = hexValue(in.at(i + 1));
            const int lo = hexValue(in.at(i + 2));
            if (hi < 0 || lo < 0)
                return false;
            bytes += char(hi * 16 + lo);
            i += 2;
        } else {
            bytes += c;
        }
    }
    return utf8Strict(bytes, out);
}

} // namespace

bool utf8Strict(const QByteArray& bytes, QString& out)
{
    // Stateless decoding reports a sequence cut off at the end as an error instead of holding it
    // back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out = decoder(bytes);
    return !decoder.hasError();
}

bool parseUrlEncoded(const QByteArray& body, Form& out)
{
    if (body.isEmpty())
        return true;
    // Each "&"-separated piece is name=value. A piece without "=" is a name with an empty value,
    // and the empty piece in "a&&b" is skipped.
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QString name, value;
        if (!decodeComponent(eq < 0 ? pair : pair.left(eq), name))
            return false;
        if (eq >= 0 && !decodeComponent(pair.mid(eq + 1), value))
            return false;
        // An empty name, as in "=x", rejects the whole body.
        if (name.isEmpty())
            return false;
        out.insert(name, value);
    }
    return true;
}

bool parseForm(const httplib::Request& req, Form& out)
{
    if (req.is_multipart_form_data()) {
        for (const auto& [name, part] : req.files) {
            if (!part.filename.empty())
                continue; // a file: the handler takes it from the request
            QString n, v;
            if (!utf8Strict(QByteArray::fromStdString(name), n) ||
                !utf8Strict(QByteArray::fromStdString(part.content), v))
                return false;
            out.insert(n, v);
        }
        return true;
    }
    if (req.body.empty())
        return true;
    const std::string type = req.get_header_value("Content-Type");
    // The type only has to begin with the URL-encoded type, so a parameter such as ";
    // charset=UTF-8" after it is accepted.
    if (type.rfind("application/x-www-form-urlencoded", 0) != 0)
        return false;
    return parseUrlEncoded(QByteArray::fromStdString(req.body), out);
}

} // namespace lq::web
