// Every template of the console's pages, filled with hostile text in every field it shows: each
// value comes out escaped, whole, and nothing in it is taken for markup or for a template tag.
// The fields are read from the templates themselves, so a page added later is covered too.
#include "web/server/Html.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace lq;

namespace {

// Markup, both quotes, a template tag, a newline and 2,000 characters, marked with the field's
// name so that each field's value can be found in the page.
QString hostile(const QString& field)
{
    QString longText;
    for (int i = 0; i < 2000; ++i)
        longText += QChar(0x4e00 + i); // distinct characters keep the searches below quick
    return QStringLiteral("<script>alert('%1')</script>\" onfocus=\"x\" '{{%1}}{{{title}}}\n%2").arg(field, longText);
}

struct Tags
{
    QSet<QString> escaped;   // {{name}}
    QSet<QString> unescaped; // {{{name}}} and {{& name}}
    QSet<QString> sections;  // {{#name}} and {{^name}}
};

Tags tagsOf(const QString& text)
{
    static const QRegularExpression tag(QStringLiteral("\\{\\{(\\{)?\\s*([#^/&!>]?)\\s*([^}\\s]+)\\s*\\}?\\}\\}"));
    Tags t;
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString sigil = m.captured(2);
        const QString name = m.captured(3);
        if (!m.captured(1).isEmpty() || sigil == u"&")
            t.unescaped.insert(name);
        else if (sigil == u"#" || sigil == u"^")
            t.sections.insert(name);
        else if (sigil.isEmpty())
            t.escaped.insert(name);
    }
    return t;
}

// Every field a hostile text; every section that is not also a field either on (a list of one
// row, whose fields are then found further out) or absent, which opens its inverted twin.
web::View hostileView(const Tags& t, bool sectionsOn)
{
    web::View view;
    for (const QString& name : t.sections) {
        if (sectionsOn && !t.escaped.contains(name)) {
            web::View rows = web::list();
            rows.push_back(web::View());
            view.set(name.toStdString(), rows);
        }
    }
    for (const QString& name : t.escaped)
        view.set(name.toStdString(), web::text(hostile(name)));
    // What a page takes unescaped is another template's output, never a value.
    for (const QString& name : t.unescaped)
        view.set(name.toStdString(), web::text(QStringLiteral("<table></table>")));
    return view;
}

} // namespace

class TstWebTemplates : public QObject
{
    Q_OBJECT
private slots:
    void everyFieldIsEscaped_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : web::templateNames())
            if (!name.startsWith(u'_')) // the shared parts, included in the pages
                QTest::newRow(qPrintable(name)) << name;
        QVERIFY(QTest::currentTestFunction() && web::templateNames().size() > 10);
    }
    void everyFieldIsEscaped()
    {
        QFETCH(QString, name);
        const Tags tags = tagsOf(web::templateText(name));
        QVERIFY2(!tags.escaped.isEmpty(), "a page with no field");
        // Only the schedule's table, the output of a template of its own, is taken unescaped.
        const QSet<QString> allowed = name == u"schedule" ? QSet<QString>{QStringLiteral("table")} : QSet<QString>{};
        QCOMPARE(tags.unescaped, allowed);
        QString pages;
        for (bool on : {true, false}) {
            const QString html = web::render(name, hostileView(tags, on));
            QVERIFY2(!html.startsWith(QStringLiteral("page template")) && !html.startsWith(QStringLiteral("no page")),
                     qPrintable(html));
            if (name != u"schedule-table") {
                QVERIFY2(html.startsWith(QStringLiteral("<!DOCTYPE html>")), qPrintable(html.left(200)));
                QVERIFY(html.trimmed().endsWith(QStringLiteral("</html>")));
            }
            pages += html;
        }
        for (const QString& field : tags.escaped) {
            if (allowed.contains(field))
                continue;
            QVERIFY2(!pages.contains(hostile(field)), qPrintable(QStringLiteral("%1 shown raw").arg(field)));
            QVERIFY2(pages.contains(web::escape(hostile(field))),
                     qPrintable(QStringLiteral("%1 not shown escaped and whole").arg(field)));
        }
        // No value opened an element, an attribute or a tag of its own.
        QVERIFY(!pages.contains(QStringLiteral("<script")));
        QVERIFY(!pages.contains(QStringLiteral("\" onfocus=")));
        QVERIFY(!pages.contains(QStringLiteral("'{{")));
    }

    void theEscapeCoversMarkupAndBothQuotes()
    {
        QCOMPARE(web::escape(QStringLiteral("<a href=\"x\" title='y'>&amp;</a> 长{{z}}")),
                 QStringLiteral("&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt; 长{{z}}"));
        const QString message =
            web::page(QStringLiteral("<i>"), web::notice(QStringLiteral("<u>"), QStringLiteral("warning")), nullptr);
        QVERIFY(message.contains(QStringLiteral("<title>&lt;i&gt; - 铃泉</title>")));
        QVERIFY(message.contains(QStringLiteral("&lt;u&gt;")));
    }

    void theStyleSheetIsCompiledIn()
    {
        const QByteArray css = web::styleSheet();
        QVERIFY(css.contains("body{"));
        QVERIFY(!css.contains('<'));
    }
};

QTEST_GUILESS_MAIN(TstWebTemplates)
#include "tst_web_templates.moc"
