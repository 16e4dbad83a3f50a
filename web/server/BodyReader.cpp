/*
 * Reads a request body into a copy of the request, counting each byte against a limit, and parses
 * the length a request declares.
 */
#include "web/server/BodyReader.h"

#include <httplib.h>

namespace lq::web {

qint64 declaredLength(const httplib::Request& req)
{
    if (!req.has_header("Content-Length"))
        return -1;
    const std::string text = req.get_header_value("Content-Length");
    // Anything but 1 to 18 digits is unusable; 18 digits stay below the qint64 maximum, so
    // std::stoll cannot overflow.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::numeric_limits<qint64>::max(); // nothing sensible: over every limit
    return std::stoll(text);
}

BodyRead readBody(const httplib::Request& req, const httplib::ContentReader& reader, qint64 limit,
                  httplib::Request& out)
{
    out = req;
    qint64 total = 0;
    const auto take = [&](size_t n) {
        total += qint64(n);
        return total <= limit;
    };
    bool ok = false;
    if (req.is_multipart_form_data()) {
        httplib::MultipartFormDataMap::iterator part = out.files.end();
        ok = reader(
            [&](const httplib::MultipartFormData& header) {
                part = out.files.emplace(header.name, header);
                // A part's name, file name and content type count toward the total too, so a flood
                // of empty parts still reaches the limit.
                return take(header.name.size() + header.filename.size() + header.content_type.size());
            },
            [&](const char* data, size_t n) {
                if (!take(n) || part == out.files.end())
                    return false;
                part->second.content.append(data, n);
                return true;
            });
    } else {
        ok = reader([&](const char* data, size_t n) {
            if (!take(n))
                return false;
            out.body.append(data, n);
            return true;
        });
    }
    // Checked before ok: going over the limit also makes the reader fail, and that case is
    // reported as TooLarge rather than Failed.
    if (total > limit)
        return BodyRead::TooLarge;
    return ok ? BodyRead::Done : BodyRead::Failed;
}

} // namespace lq::web
