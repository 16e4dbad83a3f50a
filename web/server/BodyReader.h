#pragma once

#include <QtGlobal>

namespace httplib {
class ContentReader;
struct Request;
} // namespace httplib

namespace lq::web {

enum class BodyRead
{
    Done,
    TooLarge, // more than the limit arrived: the rest is left unread
    Failed    // malformed, cut off, or too slow
};

// Reads the body of `req` through httplib's content reader into `out`, a copy of the request:
// a URL-encoded body into out.body, the parts of a multipart one into out.files, as httplib
// would have read them itself. It stops as soon as more than `limit` bytes came: a body is
// only read after its request passed the checks its headers allow (session, right, length).
BodyRead readBody(const httplib::Request& req, const httplib::ContentReader& reader, qint64 limit,
                  httplib::Request& out);

// The length the request declares, -1 without one (chunked).
qint64 declaredLength(const httplib::Request& req);

} // namespace lq::web
