/*
 * Loads every mustache template compiled into the resource once and splices the shared parts into
 * them by name. Views are rendered with a byte-wise HTML escape. page() adds the title, the
 * account's flags and its form token to a view before rendering, and the message page is built on
 * page() with a notice and a link onward. The style sheet is likewise read once and kept.
 */
#include "web/server/Html.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace lq::web {

namespace {

namespace mustache = kainjow::mustache;

const QString kTemplates = QStringLiteral(":/web/templates/");
const QString kSuffix = QStringLiteral(".mustache");

QString resourceText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The shared parts are put in when the templates are loaded, not looked up while rendering:
// a value can then never be taken for a part's name, and a part inside a list is not parsed
// again for every row.
QString withParts(const QString& text, const QHash<QString, QString>& raw, int depth = 0)
{
    // Matches "{{> name}}" with optional blanks around a name of letters, digits, "_" and "-".
    static const QRegularExpression include(QStringLiteral("\\{\\{>\\s*([A-Za-z0-9_-]+)\\s*\\}\\}"));
    // Expansion stops beyond five levels, so a part that includes itself cannot recurse forever;
    // the deeper includes stay in the text as written.
    if (depth > 4)
        return text;
    QString out;
    qsizetype from = 0;
    for (auto it = include.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        // An unknown part name gives an empty text, so its include simply disappears.
        out += withParts(raw.value(m.captured(1)), raw, depth + 1);
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

// Every template of the resource, parts included, read once.
const QHash<QString, std::string>& templates()
{
    // The lambda runs once, on first use. A template's key is its file name without ".mustache",
    // and an unreadable file becomes an empty template.
    static const QHash<QString, std::string> all = [] {
        QHash<QString, QString> raw;
        for (const QString& file : QDir(kTemplates).entryList(QDir::Files)) {
            if (file.endsWith(kSuffix))
                raw.insert(file.chopped(kSuffix.size()), resourceText(kTemplates + file));
        }
        QHash<QString, std::string> out;
        for (auto it = raw.cbegin(); it != raw.cend(); ++it)
            out.insert(it.key(), withParts(it.value(), raw).toStdString());
        return out;
    }();
    return all;
}

std::string escapeUtf8(const std::string& text)
{
    // The five characters are ASCII: escaping the bytes of UTF-8 text never splits a character.
    std::string out;
    // Leaves room for a few entities before the string has to grow.
    out.reserve(text.size() + 16);
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

View userView(const PageUser& user)
{
    View u;
    // The name goes in as text and is therefore escaped; the rights go in as plain flags.
    u.set("name", text(user.name));
    u.set("schedule", user.schedule);
    u.set("library", user.library);
    u.set("settings", user.settings);
    u.set("users", user.users);
    u.set("alarm", user.alarm);
    u.set("alarmRunning", user.alarmRunning);
    return u;
}

} // namespace

QString escape(const QString& text)
{
    return QString::fromStdString(escapeUtf8(text.toStdString()));
}

View text(const QString& value)
{
    return View(value.toStdString());
}

View number(qint64 value)
{
    return View(std::to_string(value));
}

View list()
{
    return View(View::type::list);
}

QString render(const QString& name, const View& view)
{
    const auto it = templates().constFind(name);
    if (it == templates().cend())
        return QStringLiteral("no page template %1").arg(name);
    // Only the template's text is cached, so the template is parsed again on every call.
    mustache::mustache tmpl(*it);
    // Every escaped value passes through escapeUtf8 instead of the library's own escaping.
    tmpl.set_custom_escape(escapeUtf8);
    const std::string out = tmpl.render(view);
    // A missing or broken template does not fail the request: its error text becomes the page
    // body.
    if (!tmpl.is_valid())
        return QStringLiteral("page template %1: %2").arg(name, QString::fromStdString(tmpl.error_message()));
    return QString::fromStdString(out);
}

QString page(const QString& title, const QString& name, View view, const PageUser* user)
{
    view.set("title", text(title));
    // With no user, the view gets neither an account nor a form token.
    if (user) {
        view.set("user", userView(*user));
        view.set("token", text(user->formToken));
    }
    return render(name, view);
}

Message notice(const QString& text, const QString& kind)
{
    return Message{text, kind, {}, {}};
}

View noticeView(const QString& message, bool ok)
{
    View n;
    n.set("text", text(message));
    n.set("kind", ok ? "ok" : "warning");
    return n;
}

QString page(const QString& title, const Message& message, const PageUser* user)
{
    View view;
    // An empty text shows no notice. Only the kind "ok" shows as ok; any other kind shows as a
    // warning.
    if (!message.text.isEmpty())
        view.set("notice", noticeView(message.text, message.kind == u"ok"));
    // An explicit link wins. Otherwise a signed-in account gets a link back to "/", and an
    // anonymous page gets none.
    if (!message.link.isEmpty()) {
        view.set("link", text(message.link));
        view.set("linkText", text(message.linkText));
    } else if (user) {
        view.set("link", "/");
        view.set("linkText", "返回");
    }
    return page(title, QStringLiteral("message"), view, user);
}

QByteArray styleSheet()
{
    static const QByteArray css = [] {
        QFile f(QStringLiteral(":/web/style.css"));
        // An unreadable resource gives an empty style sheet.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return css;
}

QStringList templateNames()
{
    QStringList names = templates().keys();
    names.sort();
    return names;
}

QString templateText(const QString& name)
{
    return QString::fromStdString(templates().value(name));
}

} // namespace lq::web
