/*
 * Gives request handlers one place to read a request's fields, answer with a rendered page, a
 * refusal or a redirect, and journal changes under the signed-in account. Every page rendered here
 * carries the request's PageUser, so the template sees the account and its form token.
 */
#include "web/server/Context.h"

#include "web/server/ChangeLog.h"
#include "web/server/FormParse.h"

#include <httplib.h>

namespace lq::web {

QString queryValue(const httplib::Request& req, const QString& name)
{
    const std::string key = name.toStdString();
    if (!req.has_param(key.c_str()))
        return {};
    QString out;
    // A parameter that is not valid UTF-8 comes back empty, the same as a missing one.
    return utf8Strict(QByteArray::fromStdString(req.get_param_value(key.c_str())), out) ? out : QString();
}

QString Ctx::arg(const QString& name) const
{
    // A posted form field wins over a query parameter of the same name.
    if (form.contains(name))
        return form.value(name);
    return queryValue(req, name);
}

bool Ctx::has(const QString& name) const
{
    // True even when arg() would return empty, as for a query value that is not valid UTF-8.
    return form.contains(name) || req.has_param(name.toStdString().c_str());
}

void Ctx::page(int status, const QString& title, const QString& name, View view)
{
    res.status = status;
    res.set_content(web::page(title, name, std::move(view), &pageUser).toStdString(), "text/html; charset=utf-8");
}

void Ctx::redirect(const QString& path)
{
    res.set_redirect(path.toStdString(), 303);
}

void Ctx::refuse(int status, const QString& text)
{
    // The title follows the status: 403 and 404 each have their own, and every other status shares
    // one.
    const QString title = status == 403 ? QStringLiteral("拒绝")
                          : status == 404 ? QStringLiteral("未找到")
                                          : QStringLiteral("错误");
    res.status = status;
    res.set_content(web::page(title, notice(text, QStringLiteral("warning")), &pageUser).toStdString(),
                    "text/html; charset=utf-8");
}

void Ctx::journal(const QString& key, const QString& what)
{
    s.log->record(user.name, key, what);
}

} // namespace lq::web
