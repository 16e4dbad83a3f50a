#pragma once

#include "web/server/Context.h"

#include <QByteArray>

namespace lq::web {

// Decodes one application/x-www-form-urlencoded body strictly: "+" is a blank, "%" must be
// followed by two hex digits, and every name and value must be valid UTF-8. False for
// anything else (the request is answered 400).
// The bytes as UTF-8; false when they are not valid UTF-8.
bool utf8Strict(const QByteArray& bytes, QString& out);

bool parseUrlEncoded(const QByteArray& body, Form& out);

// The fields of a posted request: a URL-encoded body, or the text parts of a multipart one
// (httplib has parsed those already and answered 400 to a malformed one). An empty body is
// an empty form. False for another content type or a malformed body.
bool parseForm(const httplib::Request& req, Form& out);

} // namespace lq::web
