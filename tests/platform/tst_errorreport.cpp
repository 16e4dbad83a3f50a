/*
 * Checks errorReportText, which adds a final full stop to a message depending on its last
 * character, and guarded, which runs a callable, catches anything it throws and shows it as one
 * Report box captioned with the application name. guarded returns false after an exception and
 * true after a normal run, when nothing is shown.
 */
#include "platform/core/Error.h"
#include "platform/gui/Guarded.h"
#include "tests/support/ScriptedPrompter.h"

#include <QtTest>
#include <stdexcept>

using lq::test::ScriptedPrompter;

class TestErrorReport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Report captions are expected to equal this application name.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("铃泉MP3音乐定时播放器")); }

    // As the rows show, a last character sorting before the full stop (blank, comma, bracket, the
    // full stop itself) keeps the text as is, while one sorting after it (letter, digit, slash,
    // full-width mark) gets a full stop appended; an empty message stays empty.
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty stays empty") << QString() << QString();
        QTest::newRow("letter gets one") << QStringLiteral("abc") << QStringLiteral("abc.");
        QTest::newRow("full stop is kept") << QStringLiteral("a.") << QStringLiteral("a.");
        QTest::newRow("bracket sorts before") << QStringLiteral("1)") << QStringLiteral("1)");
        QTest::newRow("comma sorts before") << QStringLiteral("x,") << QStringLiteral("x,");
        QTest::newRow("slash sorts after") << QStringLiteral("a/") << QStringLiteral("a/.");
        QTest::newRow("digit sorts after") << QStringLiteral("code 5") << QStringLiteral("code 5.");
        QTest::newRow("full-width mark sorts after")
            << QStringLiteral("程序已运行！") << QStringLiteral("程序已运行！.");
        QTest::newRow("Chinese path") << QStringLiteral("Unable to write to /音乐/Config.ini")
                                      << QStringLiteral("Unable to write to /音乐/Config.ini.");
        QTest::newRow("blank sorts before") << QStringLiteral("a ") << QStringLiteral("a ");
    }
    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(lq::errorReportText(message), shown);
    }

    void guardedReportsAnErrorWithTheTitle()
    {
        ScriptedPrompter prompter;
        bool after = false;
        const bool completed = lq::guarded(prompter, [&] {
            // The assignment after the throw must never run, proving guarded does not resume the
            // callable.
            throw lq::Error(QStringLiteral("'25:99:00' is not a valid time"));
            after = true;
        });
        QVERIFY(!completed);
        QVERIFY(!after);
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown[0].kind, ScriptedPrompter::Kind::Report);
        QCOMPARE(prompter.shown[0].caption, QStringLiteral("铃泉MP3音乐定时播放器"));
        QCOMPARE(prompter.shown[0].text, QStringLiteral("'25:99:00' is not a valid time."));
    }

    void guardedReportsOtherExceptionsToo()
    {
        ScriptedPrompter prompter;
        QVERIFY(!lq::guarded(prompter, [] { throw std::runtime_error("disk full"); }));
        // Exceptions that are not std::exception, such as an int, are still reported with some
        // non-empty text.
        QVERIFY(!lq::guarded(prompter, [] { throw 42; }));
        QCOMPARE(prompter.shown.size(), 2);
        QCOMPARE(prompter.shown[0].text, QStringLiteral("disk full."));
        QVERIFY(!prompter.shown[1].text.isEmpty());
    }

    void guardedPassesThroughWithoutError()
    {
        ScriptedPrompter prompter;
        int runs = 0;
        QVERIFY(lq::guarded(prompter, [&] { ++runs; }));
        QCOMPARE(runs, 1);
        QVERIFY(prompter.shown.isEmpty());
    }
};

QTEST_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
