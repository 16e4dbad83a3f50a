// exposition_check [FILE]: reads metrics in the text exposition format (FILE, or standard
// input) with the tests' strict parser and prints each sample as "NAME<TAB>VALUE" with its
// TYPE; exit 1 with the parser's complaint when the text is not what a collector accepts.
// Used by the desktop proof to read `lingquanctl status --metrics` as a scrape would.
#include "tests/support/Exposition.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() > 1) {
        err << "usage: exposition_check [FILE]\n";
        return 2;
    }
    QFile in;
    const bool opened = args.isEmpty() ? in.open(stdin, QIODevice::ReadOnly)
                                       : (in.setFileName(args.first()), in.open(QIODevice::ReadOnly));
    if (!opened) {
        err << "exposition_check: cannot read " << (args.isEmpty() ? QStringLiteral("standard input") : args.first())
            << '\n';
        return 2;
    }
    const lq::test::Exposition e = lq::test::Exposition::parse(QString::fromUtf8(in.readAll()));
    if (!e.error.isEmpty()) {
        err << "exposition_check: " << e.error << '\n';
        return 1;
    }
    for (auto it = e.samples.cbegin(); it != e.samples.cend(); ++it)
        out << it.key() << '\t' << QString::number(it.value(), 'g', 17) << '\t'
            << e.types.value(it.key().section(u'{', 0, 0)) << '\n';
    return 0;
}
