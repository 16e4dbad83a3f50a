// Holiday periods and the stored working week against a temporary Config.ini.
#include "calendar/core/Holidays.h"
#include "calendar/core/MonthDay.h"
#include "storage/ini/IniStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;

// Qt Test runs each private slot as a test; a slot named X_data fills a table of rows, and slot X
// is run once per row, reading its columns by name with QFETCH.
class HolidaysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contains_data();
    void contains();
    void saveUsesMonthDayKeysAndOnePeriodPerBeginDay();
    void removeNamesTheBeginText();
    void listFollowsTheFile();
    void workWeekKeys();
    void saturdayIsReadUnderItsOtherSpelling();
    void enteredMonthDays_data();
    void enteredMonthDays();
};

// What every writer takes for a period's side: a day some year has, or a refusal that says why.
void HolidaysTest::enteredMonthDays_data()
{
    // Each row gives the text typed for one side of a period, the text the parsed day gives back,
    // and a fragment the refusal message must hold; an empty stored value means the text must be
    // refused.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // "m-d", or empty when refused
    QTest::addColumn<QString>("reason"); // part of the refusal
    QTest::newRow("plain") << "5-1" << "5-1" << "";
    // The stored form drops leading zeros, so "05-01" and "5-1" name the same day.
    QTest::newRow("leading zeros") << "05-01" << "5-1" << "";
    QTest::newRow("last day of a long month") << "12-31" << "12-31" << "";
    // 2-29 is kept because some years have it, while 2-30 below is refused because no year does.
    QTest::newRow("29 February, a day of leap years") << "2-29" << "2-29" << "";
    // These days are inside 1..31 but past the month's length; the message names both the month
    // and the day.
    QTest::newRow("31 April") << "4-31" << "" << "month 4 never has a day 31";
    QTest::newRow("30 February") << "2-30" << "" << "month 2 never has a day 30";
    QTest::newRow("31 June") << "6-31" << "" << "month 6 never has a day 31";
    QTest::newRow("31 September") << "9-31" << "" << "month 9 never has a day 31";
    QTest::newRow("31 November") << "11-31" << "" << "month 11 never has a day 31";
    // Text that is out of shape, or whose month or day is outside 1..12 or 1..31, gets the general
    // refusal instead.
    QTest::newRow("a sign") << "+5" << "" << "not a month-day";
    QTest::newRow("a signed month") << "+5-1" << "" << "not a month-day";
    QTest::newRow("month 0") << "0-1" << "" << "not a month-day";
    QTest::newRow("month 13") << "13-1" << "" << "not a month-day";
    QTest::newRow("day 0") << "5-0" << "" << "not a month-day";
    QTest::newRow("day 32") << "1-32" << "" << "not a month-day";
    QTest::newRow("empty") << "" << "" << "not a month-day";
}

void HolidaysTest::enteredMonthDays()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, reason);
    QString why;
    const std::optional<MonthDay> day = MonthDay::parseEntered(text, &why);
    // A refused parse is compared as an empty QString, so a stored value of "" only matches a
    // refusal.
    QCOMPARE(day ? day->text() : QString(), stored);
    // An accepted text must leave `why` empty; a refused one must name both the reason and the
    // text as typed, e.g. "4-31" needs "month 4 never has a day 31" and "4-31"; for the empty row,
    // contains("") is always true, so only the reason is checked.
    QVERIFY2(reason.isEmpty() ? why.isEmpty() : why.contains(reason) && why.contains(text), qPrintable(why));
}

void HolidaysTest::contains_data()
{
    // Each period is a "begin=end" line written into the [Holiday] section; the moment is read as
    // a local date and time.
    QTest::addColumn<QStringList>("periods");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("inside");

    // Both sides are whole days: 5-7 23:59:59 is inside, and 5-8 00:00:00 is the first moment
    // outside.
    const QStringList may = {"5-1=5-7"};
    QTest::newRow("day before") << may << "2024-04-30 23:59:59" << false;
    QTest::newRow("first day 0:00:00") << may << "2024-05-01 00:00:00" << true;
    QTest::newRow("first day 0:00:01") << may << "2024-05-01 00:00:01" << true;
    QTest::newRow("last day 23:59:58") << may << "2024-05-07 23:59:58" << true;
    QTest::newRow("last day 23:59:59") << may << "2024-05-07 23:59:59" << true;
    QTest::newRow("day after") << may << "2024-05-08 00:00:00" << false;
    // A period names no year, so 1999 is covered just as 2024 is.
    QTest::newRow("any year") << may << "1999-05-04 12:00:00" << true;

    // A begin later in the year than the end wraps round New Year: 12-25=1-5 covers 25 to 31
    // December and 1 to 5 January, so 1 July is outside.
    const QStringList newYear = {"12-25=1-5"};
    QTest::newRow("over New Year: before") << newYear << "2024-12-24 23:59:59" << false;
    QTest::newRow("over New Year: begin") << newYear << "2024-12-25 00:00:00" << true;
    QTest::newRow("over New Year: 31 Dec") << newYear << "2024-12-31 23:59:59" << true;
    QTest::newRow("over New Year: 1 Jan") << newYear << "2025-01-01 00:00:00" << true;
    QTest::newRow("over New Year: end") << newYear << "2025-01-05 23:59:59" << true;
    QTest::newRow("over New Year: after") << newYear << "2025-01-06 00:00:00" << false;
    QTest::newRow("over New Year: mid-year") << newYear << "2025-07-01 12:00:00" << false;
    QTest::newRow("12-30 to 1-2, 1 Jan") << QStringList{"12-30=1-2"} << "2025-01-01 08:00:00" << true;

    // A period whose begin equals its end covers that one whole day.
    QTest::newRow("one-day period") << QStringList{"10-1=10-1"} << "2024-10-01 23:59:59" << true;
    QTest::newRow("one-day period, next day") << QStringList{"10-1=10-1"} << "2024-10-02 00:00:00" << false;

    // 2-29 counts as 2-28 when the year has no 29 February.
    QTest::newRow("2-29 alone, leap year 28th") << QStringList{"2-29=2-29"} << "2024-02-28 12:00:00" << false;
    QTest::newRow("2-29 alone, leap year 29th") << QStringList{"2-29=2-29"} << "2024-02-29 12:00:00" << true;
    QTest::newRow("2-29 alone, common year 28th")
        << QStringList{"2-29=2-29"} << "2023-02-28 12:00:00" << true;
    QTest::newRow("2-29 alone, common year 1 Mar")
        << QStringList{"2-29=2-29"} << "2023-03-01 00:00:00" << false;
    // In 2023 the end 2-29 becomes 2-28, so the last second of 28 February is still inside.
    QTest::newRow("ends 2-29, common year") << QStringList{"2-10=2-29"} << "2023-02-28 23:59:59" << true;
    // In a common year the begin 2-29 becomes 2-28, so the period starts at 28 February 00:00:00.
    QTest::newRow("begins 2-29, common year") << QStringList{"2-29=3-2"} << "2023-02-28 00:00:00" << true;

    // Later periods are tried when an earlier one does not hold; broken lines hold nothing and
    // never stop the test.
    QTest::newRow("second period") << QStringList{"5-1=5-7", "10-1=10-7"} << "2024-10-03 10:00:00" << true;
    // The key "abc", month 13, an empty end and 0-0 each make their line hold nothing, while the
    // good 10-1=10-7 still matches 3 October.
    QTest::newRow("broken lines skipped")
        << QStringList{"abc=5-7", "13-1=13-2", "5-1=", "0-0=1-1", "10-1=10-7"} << "2024-10-03 10:00:00"
        << true;
    // With every line broken, no period is left and nothing is a holiday.
    QTest::newRow("broken lines only")
        << QStringList{"abc=5-7", "5-1=x", "2-30="} << "2024-05-03 10:00:00" << false;
    QTest::newRow("leading zeros edited by hand")
        << QStringList{"05-01=05-03"} << "2024-05-03 10:00:00" << true;
    QTest::newRow("no periods") << QStringList{} << "2024-05-03 10:00:00" << false;
}

void HolidaysTest::contains()
{
    QFETCH(QStringList, periods);
    QFETCH(QString, moment);
    QFETCH(bool, inside);

    // Each row gets its own temporary folder, so no row sees another row's Config.ini; the folder
    // is deleted when `dir` goes out of scope.
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    for (const QString& p : periods) {
        // The key is the text before the first '=', and the value is everything after it.
        const qsizetype eq = p.indexOf(u'=');
        QVERIFY(ini::writeString(folder.config(), "Holiday", p.left(eq), p.mid(eq + 1)));
    }
    // Holidays is built after the lines are written; listFollowsTheFile shows that later writes
    // from outside are seen only after reload().
    const Holidays holidays(folder);
    const QDateTime t = QDateTime::fromString(moment, "yyyy-MM-dd hh:mm:ss");
    // Guards against a moment in the table that does not match the format, which would otherwise
    // test an invalid time.
    QVERIFY(t.isValid());
    QCOMPARE(holidays.contains(t), inside);
}

void HolidaysTest::saveUsesMonthDayKeysAndOnePeriodPerBeginDay()
{
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    // The spy counts every `changed` signal from here on, one per save below.
    Holidays holidays(folder);
    QSignalSpy changed(&holidays, &Holidays::changed);

    QVERIFY(holidays.save(QDate(2008, 5, 1), QDate(2008, 5, 7)));
    QVERIFY(holidays.save(QDate(2008, 10, 1), QDate(2008, 10, 7)));
    // Only month and day are kept: 2008-02-29 to 2011-03-01 is stored as "2-29=3-1".
    QVERIFY(holidays.save(QDate(2008, 2, 29), QDate(2011, 3, 1))); // years are ignored
    // The same begin day again replaces the end day in place.
    QVERIFY(holidays.save(QDate(2030, 5, 1), QDate(2030, 5, 5)));

    // The replaced line keeps its first place, so the order is 5-1, 10-1, 2-29 even though 5-1 was
    // saved last.
    QCOMPARE(holidays.list().lines(), (QStringList{"5-1=5-5", "10-1=10-7", "2-29=3-1"}));
    // The in-memory list matches the file's [Holiday] section line for line.
    QCOMPARE(ini::readSectionValues(folder.config(), "Holiday").lines(), holidays.list().lines());
    // Four saves give four signals, and the save that replaced an end day counts too.
    QCOMPARE(changed.count(), 4);
    QCOMPARE(Holidays::dayText(QDate(2024, 12, 31)), QStringLiteral("12-31"));
    QCOMPARE(Holidays::dayText(QDate(2024, 1, 9)), QStringLiteral("1-9"));
}

void HolidaysTest::removeNamesTheBeginText()
{
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    Holidays holidays(folder);
    holidays.save(QDate(2008, 5, 1), QDate(2008, 5, 7));
    holidays.save(QDate(2008, 10, 1), QDate(2008, 10, 7));

    QVERIFY(holidays.remove("10-1"));
    QCOMPARE(holidays.list().lines(), QStringList{"5-1=5-7"});
    // contains() checks the list as it is after remove(), without a reload.
    QVERIFY(!holidays.contains(QDateTime(QDate(2024, 10, 3), QTime(12, 0))));
    QVERIFY(holidays.contains(QDateTime(QDate(2024, 5, 3), QTime(12, 0))));
    // A begin text nobody stored removes nothing.
    holidays.remove("5-2");
    QCOMPARE(holidays.list().lines(), QStringList{"5-1=5-7"});
}

void HolidaysTest::listFollowsTheFile()
{
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    Holidays holidays(folder);
    // An empty folder has no Config.ini, so the list starts empty.
    QVERIFY(holidays.list().isEmpty());
    // Written from outside: seen at the next reload only.
    ini::writeString(folder.config(), "Holiday", "6-1", "6-2");
    QVERIFY(holidays.list().isEmpty());
    // readFile() reads the section straight from disk and leaves the list as it was.
    QCOMPARE(holidays.readFile().lines(), QStringList{"6-1=6-2"});
    holidays.reload();
    QCOMPARE(holidays.list().lines(), QStringList{"6-1=6-2"});
}

void HolidaysTest::workWeekKeys()
{
    QTemporaryDir dir;
    // Days are numbered 1 for Monday to 7 for Sunday, as the `day <= 5` check shows.
    WorkWeek week{ProgramFolder(dir.path())};
    // Nothing stored: Monday to Friday are working days.
    for (int day = 1; day <= 7; ++day)
        QCOMPARE(week.isWorkingDay(day), day <= 5);
    QVERIFY(week.setWorkingDay(3, false));
    QVERIFY(week.setWorkingDay(7, true));
    // A second ProgramFolder on the same path reads the same Config.ini that `week` wrote.
    const ProgramFolder folder(dir.path());
    // The "?" default tells a missing key apart from a stored "0".
    QCOMPARE(ini::readString(folder.config(), "Week", "Wednesday", "?"), QStringLiteral("0"));
    QCOMPARE(ini::readString(folder.config(), "Week", "Sunday", "?"), QStringLiteral("1"));
    QVERIFY(!week.isWorkingDay(3));
    QVERIFY(week.isWorkingDay(7));
    // Only the one-character text "1" marks a working day.
    ini::writeString(folder.config(), "Week", "Monday", "yes");
    QVERIFY(!week.isWorkingDay(1));
    // dayOfKey gives 0 for any key that is not a day name.
    QCOMPARE(WorkWeek::dayOfKey("Saturday"), 6);
    QCOMPARE(WorkWeek::dayOfKey("Holiday"), 0);
}

void HolidaysTest::saturdayIsReadUnderItsOtherSpelling()
{
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    WorkWeek week{folder};
    // For day 6 the key that is read and the key that is written are spelled differently.
    QCOMPARE(WorkWeek::writtenKey(6), QStringLiteral("Saturday"));
    QCOMPARE(WorkWeek::readKey(6), QStringLiteral("SaturDay"));
    // Nothing is stored under either spelling yet, so Saturday is not a working day.
    QVERIFY(!week.isWorkingDay(6));
    QVERIFY(week.setWorkingDay(6, true));
    QVERIFY(week.isWorkingDay(6)); // read as "SaturDay", written as "Saturday"
    // readSection gives the section's keys; the single "Saturday" key shows that setWorkingDay
    // wrote only under writtenKey.
    QCOMPARE(ini::readSection(folder.config(), "Week"), QStringList{"Saturday"});
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(HolidaysTest)
#include "tst_holidays.moc"
