#pragma once

#include <QString>
#include <QStringList>

namespace lq::web {

struct Session;
struct PageUser;

// Every text that comes from a data file, a form or a request goes through this before it
// becomes part of a page: & < > " ' become entities, so it shows as text and never ends an
// attribute or starts an element.
QString escape(const QString& text);

// The navigation entries a user sees: only the areas their rights open.
struct PageUser
{
    QString name;
    QString formToken;
    bool schedule = false;
    bool library = false;
    bool settings = false;
    bool users = false;
};

// A whole page: the shared head (own style sheet only), the navigation for a logged-in user
// (none when `user` is null), the title and the body given (already escaped HTML).
QString page(const QString& title, const QString& bodyHtml, const PageUser* user);
// The hidden field every form of a session carries.
QString formTokenField(const PageUser& user);
// A one-line notice above a page's content; `kind` "ok" or "warning".
QString notice(const QString& text, const QString& kind);
// A form with one button that posts the hidden fields given (name, value pairs).
QString postButton(const PageUser& user, const QString& action, const QString& caption,
                   const QList<std::pair<QString, QString>>& fields, const QString& cssClass = QString());

// The console's style sheet, served as /static/style.css.
QByteArray styleSheet();

} // namespace lq::web
