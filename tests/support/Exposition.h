#pragma once

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace lq::test {

// A parser of the text exposition format, strict where a collector is: every sample's metric
// must have had its HELP and TYPE lines before it, names must be valid, values must be numbers,
// and no metric may appear in two groups. The status tests read metricsText() with it, and
// the desktop proof (scripts/e2e-output) reads the real `lingquanctl status --metrics` with it
// through tests/health/exposition_check.cpp, so both hold the program to the same reading.
struct Exposition
{
    QMap<QString, double> samples;
    QMap<QString, QString> types;
    QMap<QString, QString> helps;
    QString error;

    static Exposition parse(const QString& text)
    {
        Exposition e;
        static const QRegularExpression name(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*$"));
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            return e.fail(QStringLiteral("no final newline"));
        QString current;
        QSet<QString> closed;
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(u'#')) {
                const QStringList f = line.split(u' ');
                if (f.size() < 4 || (f[1] != u"HELP" && f[1] != u"TYPE"))
                    return e.fail(QStringLiteral("bad comment: ") + line);
                if (!name.match(f[2]).hasMatch())
                    return e.fail(QStringLiteral("bad name: ") + f[2]);
                if (f[2] != current) {
                    if (!current.isEmpty())
                        closed.insert(current);
                    if (closed.contains(f[2]))
                        return e.fail(QStringLiteral("metric in two groups: ") + f[2]);
                    current = f[2];
                }
                if (f[1] == u"TYPE") {
                    if (!QStringList{"counter", "gauge", "histogram", "summary", "untyped"}.contains(f[3]))
                        return e.fail(QStringLiteral("bad type: ") + line);
                    e.types[f[2]] = f[3];
                } else {
                    e.helps[f[2]] = line.section(u' ', 3);
                }
                continue;
            }
            // NAME VALUE, or NAME{LABEL="VALUE",...} VALUE; a sample is keyed by both.
            static const QRegularExpression sample(
                QStringLiteral("^([^{ ]+)(\\{(?:[a-zA-Z_][a-zA-Z0-9_]*=\"(?:[^\"\\\\\\n]|\\\\.)*\",?)+\\})? ([^ ]+)$"));
            const QRegularExpressionMatch m = sample.match(line);
            if (!m.hasMatch())
                return e.fail(QStringLiteral("bad sample: ") + line);
            const QString metric = m.captured(1);
            const QString key = metric + m.captured(2);
            if (!name.match(metric).hasMatch() || metric != current)
                return e.fail(QStringLiteral("sample outside its group: ") + line);
            if (!e.types.contains(metric) || !e.helps.contains(metric))
                return e.fail(QStringLiteral("sample before HELP/TYPE: ") + line);
            bool ok = false;
            const double v = m.captured(3).toDouble(&ok);
            if (!ok)
                return e.fail(QStringLiteral("not a number: ") + line);
            if (e.samples.contains(key))
                return e.fail(QStringLiteral("sample twice: ") + key);
            e.samples[key] = v;
        }
        return e;
    }
    Exposition& fail(const QString& why)
    {
        error = why;
        return *this;
    }
};

} // namespace lq::test
