#pragma once

// A web console on a free loopback port over a temporary data folder, and an HTTP client
// that logs in to it as a browser would.

#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "users/core/PasswordHash.h"
#include "users/core/UserAccounts.h"
#include "web/server/WebServer.h"

#include <httplib.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace lq::test {

// user.dat records written directly: a fast hash (a few iterations) keeps the many logins of
// these tests quick; `plain` stores the password as plain text in user.dat, as the file allows.
inline void putUser(const ProgramFolder& folder, const QString& name, const QString& password,
                    const QString& group, const QString& rights, bool plain = false)
{
    UserRecord r;
    r.name = name;
    r.storedPassword = plain ? password : password::hashWithSalt(password, QByteArray(16, 's'), 1000);
    r.groupNumber = group;
    r.rights = rights + QString(50 - rights.size(), u'0');
    ini::writeEncryptedString(folder.userDat(), UserAccounts::kSection, name, UserAccounts::recordText(r));
}

struct Browser
{
    std::unique_ptr<httplib::Client> http;
    QString cookie;    // "lq_session=…"
    QString formToken; // from the last page that had a form

    explicit Browser(int port) : http(std::make_unique<httplib::Client>("127.0.0.1", port))
    {
        http->set_follow_location(false);
        http->set_read_timeout(20, 0);
        http->set_connection_timeout(5, 0);
    }

    httplib::Headers headers(const QString& origin = QString()) const
    {
        httplib::Headers h;
        if (!cookie.isEmpty())
            h.emplace("Cookie", cookie.toStdString());
        if (!origin.isEmpty())
            h.emplace("Origin", origin.toStdString());
        return h;
    }

    void takeToken(const std::string& body)
    {
        const auto m = QRegularExpression(QStringLiteral("name=\"form_token\" value=\"([0-9a-f]+)\""))
                           .match(QString::fromStdString(body));
        if (m.hasMatch())
            formToken = m.captured(1);
    }

    int login(const QString& name, const QString& password)
    {
        httplib::Params p{{"name", name.toStdString()}, {"password", password.toStdString()}};
        auto res = http->Post("/login", headers(), p);
        if (!res)
            return -1;
        const QString set = QString::fromStdString(res->get_header_value("Set-Cookie"));
        if (res->status == 303 && set.startsWith(QStringLiteral("lq_session="))) {
            cookie = set.section(u';', 0, 0);
            auto today = http->Get("/", headers());
            if (today)
                takeToken(today->body);
        }
        return res->status;
    }

    httplib::Result get(const QString& path) { return http->Get(path.toStdString(), headers()); }

    // A form post with this session's token unless `withToken` is false.
    httplib::Result post(const QString& path, httplib::Params params = {}, bool withToken = true,
                         const QString& origin = QString())
    {
        if (withToken)
            params.emplace("form_token", formToken.toStdString());
        return http->Post(path.toStdString(), headers(origin), params);
    }
};

struct Console
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    std::unique_ptr<web::WebServer> server;

    explicit Console(web::ServerOptions options = {})
    {
        options.host = QStringLiteral("127.0.0.1");
        options.port = 0;
        server = std::make_unique<web::WebServer>(folder, options);
    }
    bool start()
    {
        QString error;
        const bool ok = server->start(&error);
        if (!ok)
            qWarning() << error;
        return ok;
    }
    int port() const { return server->port(); }
};

// The fields a browser posts for the form whose id or action is given: hidden and text
// inputs, ticked boxes and the chosen options, in the page's order.
inline httplib::Params formFields(const QString& html, const QString& formMarker)
{
    httplib::Params fields;
    const qsizetype start = html.indexOf(formMarker);
    const qsizetype end = html.indexOf(QStringLiteral("</form>"), start);
    if (start < 0 || end < 0)
        return fields;
    const QString form = html.mid(start, end - start);
    static const QRegularExpression element(
        QStringLiteral("<select\\b([^>]*)>(.*?)</select>|<input\\b([^>]*)>"),
        QRegularExpression::DotMatchesEverythingOption);
    auto attr = [](const QString& tag, const char* name) {
        const auto m =
            QRegularExpression(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(QLatin1String(name))).match(tag);
        return m.hasMatch() ? m.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")) : QString();
    };
    for (auto it = element.globalMatch(form); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool select = m.capturedLength(1) > 0;
        const QString tag = select ? m.captured(1) : m.captured(3);
        const QString name = attr(tag, "name");
        if (name.isEmpty())
            continue;
        if (select) {
            const auto chosen = QRegularExpression(QStringLiteral("<option value=\"([^\"]*)\" selected"))
                                    .match(m.captured(2));
            if (chosen.hasMatch())
                fields.emplace(name.toStdString(), chosen.captured(1).toStdString());
            continue;
        }
        const QString type = attr(tag, "type");
        if (type == u"checkbox" && !tag.contains(QStringLiteral(" checked")))
            continue;
        fields.emplace(name.toStdString(), attr(tag, "value").toStdString());
    }
    return fields;
}

inline QString body(const httplib::Result& r)
{
    return r ? QString::fromStdString(r->body) : QString();
}

} // namespace lq::test
