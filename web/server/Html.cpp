#include "web/server/Html.h"

namespace lq::web {

QString escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString formTokenField(const PageUser& user)
{
    return QStringLiteral("<input type=\"hidden\" name=\"form_token\" value=\"%1\">").arg(escape(user.formToken));
}

QString notice(const QString& text, const QString& kind)
{
    return QStringLiteral("<p class=\"notice %1\" role=\"status\">%2</p>").arg(kind, escape(text));
}

QString postButton(const PageUser& user, const QString& action, const QString& caption,
                   const QList<std::pair<QString, QString>>& fields, const QString& cssClass)
{
    QString html = QStringLiteral("<form method=\"post\" action=\"%1\" class=\"inline\">").arg(escape(action));
    html += formTokenField(user);
    for (const auto& [name, value] : fields)
        html += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(escape(name), escape(value));
    html += QStringLiteral("<button type=\"submit\"%1>%2</button></form>")
                .arg(cssClass.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(escape(cssClass)),
                     escape(caption));
    return html;
}

QString page(const QString& title, const QString& bodyHtml, const PageUser* user)
{
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>%1 - 铃泉</title><link rel=\"stylesheet\" href=\"/static/style.css\"></head><body>")
                       .arg(escape(title));
    if (user) {
        html += QStringLiteral("<header><nav><a href=\"/\">今天</a>");
        if (user->schedule)
            html += QStringLiteral("<a href=\"/schedule\">定时时间列表</a>");
        if (user->library)
            html += QStringLiteral("<a href=\"/library\">音频库</a>");
        if (user->settings)
            html += QStringLiteral("<a href=\"/settings\">基本设置</a>");
        html += QStringLiteral("<a href=\"/history\">播放记录</a>");
        if (user->users)
            html += QStringLiteral("<a href=\"/users\">权限管理</a>");
        html += QStringLiteral("</nav><div class=\"who\">%1 ").arg(escape(user->name));
        html += postButton(*user, QStringLiteral("/logout"), QStringLiteral("退出"), {});
        html += QStringLiteral("</div></header>");
    }
    html += QStringLiteral("<main><h1>%1</h1>").arg(escape(title));
    html += bodyHtml;
    html += QStringLiteral("</main></body></html>\n");
    return html;
}

QByteArray styleSheet()
{
    return QByteArrayLiteral(
        "body{font-family:\"WenQuanYi Zen Hei\",\"Noto Sans CJK SC\",sans-serif;margin:0;color:#222;"
        "background:#fafafa}\n"
        "header{background:#2d5f8b;color:#fff;padding:.4em .6em;display:flex;flex-wrap:wrap;"
        "justify-content:space-between;align-items:center;gap:.4em}\n"
        "nav a{color:#fff;margin-right:.8em;text-decoration:none;white-space:nowrap}\n"
        "main{padding:.6em;max-width:60em}\n"
        "h1{font-size:1.3em}h2{font-size:1.1em;margin-top:1.4em}\n"
        "table{border-collapse:collapse;width:100%;font-size:.95em}\n"
        "th,td{border:1px solid #ccc;padding:.25em .4em;text-align:left;vertical-align:top}\n"
        "tr.missing td,tr.fault td{color:#f00}tr.off td{color:#888}\n"
        ".notice{padding:.5em;border-radius:.3em}.ok{background:#e3f4e1}.warning{background:#fde2e1}\n"
        "form.inline{display:inline}\n"
        "fieldset{border:1px solid #ccc;margin:.6em 0}\n"
        "label{display:inline-block;margin:.2em .6em .2em 0}\n"
        "input,select,button{font-size:1em;padding:.3em}\n"
        "button{min-height:2.2em}\n"
        ".scroll{overflow-x:auto}\n"
        ".days label{width:3em}\n"
        ".big{font-size:2em;font-family:monospace}\n");
}

} // namespace lq::web
