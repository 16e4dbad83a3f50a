#pragma once

#include <kainjow/mustache.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

namespace lq::web {

// What a template is filled with: an object of texts, flags, lists and objects. Every text
// goes into the page escaped unless the template takes it with `{{{…}}}`, which only the
// output of another template may be given to.
using View = kainjow::mustache::data;

// & < > " ' become entities, so a text shows as text and never ends an attribute or starts an
// element; the templates escape every value with it.
QString escape(const QString& text);

// The signed-in account as the pages need it: its name, the token its forms carry and the
// areas its rights open (the navigation shows only those).
struct PageUser
{
    QString name;
    QString formToken;
    bool schedule = false;
    bool library = false;
    bool settings = false;
    bool users = false;
    bool alarm = false;        // may start and stop the alarm
    bool alarmRunning = false; // it rings now: the pages show its stop button
};

// Values for a view.
View text(const QString& value);
View number(qint64 value);
View list();

// Fills the template `name` (web/pages/templates/<name>.mustache, compiled in as a resource)
// with `view`. The templates include the shared parts (`{{> _head}}`, …) when they are loaded.
QString render(const QString& name, const View& view);

// A whole page from the template `name`: the view is given the title, the signed-in account
// (none when `user` is null) and its form token, which the shared head and forms show.
QString page(const QString& title, const QString& name, View view, const PageUser* user);

// What a message page says: a notice ("ok" or "warning") and where to go on from it.
struct Message
{
    QString text;
    QString kind = QStringLiteral("warning");
    QString link;
    QString linkText;
};
Message notice(const QString& text, const QString& kind);
// A notice for a page's view (its template shows it with `{{> _notice}}`).
View noticeView(const QString& text, bool ok);
// A page that says only `message`.
QString page(const QString& title, const Message& message, const PageUser* user);

// The console's style sheet, served as /static/style.css.
QByteArray styleSheet();

// The names of every template, for the tests that render each of them.
QStringList templateNames();
// A template's text with its shared parts included.
QString templateText(const QString& name);

} // namespace lq::web
