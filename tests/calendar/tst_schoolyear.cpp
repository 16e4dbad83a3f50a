// The school calendar: how each date of a real year rings (calendar::resolve over the published
// 2026 holidays), the holiday files in both forms, and the calendar file's refusals.
#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/DayPlan.h"
#include "calendar/core/HolidayImport.h"
#include "storage/ini/Codec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;
using namespace lq::calendar;

namespace {

// Reads a file from the LQ_HOLIDAY_DATA folder; qFatal stops the whole run, so a missing data file
// cannot look like a failed check.
QByteArray dataFile(const QString& name)
{
    QFile f(QStringLiteral(LQ_HOLIDAY_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(f.fileName()));
    return f.readAll();
}

HolidayImport imported(const QString& name)
{
    // The name is passed along with the bytes and is used in problem messages; the format is
    // judged from the content, as the ".txt" path in brokenHolidayFiles shows.
    return readHolidayFile(name, dataFile(name));
}

QDate day(const char* text)
{
    // Returns an invalid QDate for text that is not yyyy-MM-dd.
    return QDate::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd"));
}

// A school's 2026: the published holidays, a summer and a winter timetable by month and day
// (winter over New Year), an exam fortnight by dates, a sports day off, a day given a timetable
// that was deleted since.
SchoolCalendar school2026()
{
    // The periods are dereferenced without a check, so each make() call here must succeed.
    SchoolCalendar cal;
    cal.imported = imported(QStringLiteral("2026.json")).days;
    // Summer and winter are month-day periods that between them cover the whole year, with winter
    // wrapping from 10-1 to 4-30; the exam period has full dates and so holds only in 2026.
    cal.periods << *CalendarPeriod::make("5-1", "9-30", "夏季作息", QString())
                << *CalendarPeriod::make("10-1", "4-30", "冬季作息", QString())
                << *CalendarPeriod::make("2026-06-22", "2026-07-03", "考试", "期末考试");
    // DaySetting's fields, in order: kind, the weekday to ring as (0 for none), a timetable, and a
    // label.
    cal.days.insert(day("2026-05-08"), DaySetting{DaySetting::Kind::Off, 0, {}, "运动会"});
    // "半天" is not among the timetables passed to resolve, so this day rings the default timetable
    // and reports it as missing.
    cal.days.insert(day("2026-03-02"), DaySetting{DaySetting::Kind::Timetable, 0, "半天", "半天课"});
    // No label is given, so resolve2026 expects the reason to name the date, "day: 2026-06-24".
    cal.days.insert(day("2026-06-24"), DaySetting{DaySetting::Kind::Timetable, 5, "考试", QString()});
    // Set on an imported holiday: the setting speaks first.
    cal.days.insert(day("2026-10-02"), DaySetting{DaySetting::Kind::Workday, 1, {}, "补课"});
    return cal;
}

NameValueList summerHoliday()
{
    // The same "begin=end" form as the [Holiday] lines in Config.ini; resolve gets it as a
    // separate argument.
    return NameValueList(QStringList{"7-20=8-31"});
}

} // namespace

class SchoolYearTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolve2026_data();
    void resolve2026();
    void makeupDaysSwitchedOff();
    void jsonAndIcsGiveTheSameDays_data();
    void jsonAndIcsGiveTheSameDays();
    void brokenHolidayFiles_data();
    void brokenHolidayFiles();
    void periodSides_data();
    void periodSides();
    void calendarFileRoundTrip();
    void garbageLinesAreNamedWithTheirLine();
    void weekdayWords_data();
    void weekdayWords();
};

void SchoolYearTest::resolve2026_data()
{
    // Mode is stored as an int because the table holds the enum's value; weekday is the day the
    // date rings as, 1 for Monday to 7 for Sunday.
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("timetable");
    QTest::addColumn<int>("weekday");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("off");
    QTest::addColumn<QString>("reason");

    const int usual = int(DayPlan::Mode::Usual);
    const int offDay = int(DayPlan::Mode::Off);
    const int work = int(DayPlan::Mode::Workday);
    // Holidays keep the timetable of their period; only exempt entries ring on them.
    QTest::newRow("元旦, winter over New Year") << day("2026-01-01") << "冬季作息" << 4 << offDay << true << "imported: 元旦";
    // Make-up days follow the last holiday of the same name on Monday to Friday.
    QTest::newRow("元旦 make-up Sunday") << day("2026-01-04") << "冬季作息" << 5 << work << false << "imported: 元旦";
    QTest::newRow("ordinary January Monday") << day("2026-01-05") << "冬季作息" << 1 << usual << false << "period: 冬季作息";
    // Both make-up Saturdays around 春节 ring as Monday.
    QTest::newRow("春节 make-up before") << day("2026-02-14") << "冬季作息" << 1 << work << false << "imported: 春节";
    QTest::newRow("春节 make-up after") << day("2026-02-28") << "冬季作息" << 1 << work << false << "imported: 春节";
    QTest::newRow("春节 Sunday") << day("2026-02-22") << "冬季作息" << 7 << offDay << true << "imported: 春节";
    // The Timetable kind gives workday mode, and the reason takes the setting's label.
    QTest::newRow("deleted timetable rings the default")
        << day("2026-03-02") << defaultTimetable() << 1 << work << false << "day: 半天课";
    QTest::newRow("winter's last day") << day("2026-04-30") << "冬季作息" << 4 << usual << false << "period: 冬季作息";
    QTest::newRow("劳动节 Friday, summer") << day("2026-05-01") << "夏季作息" << 5 << offDay << true << "imported: 劳动节";
    // An Off setting makes the day off, and its label becomes the reason.
    QTest::newRow("sports day") << day("2026-05-08") << "夏季作息" << 5 << offDay << true << "day: 运动会";
    QTest::newRow("劳动节 make-up as Tuesday") << day("2026-05-09") << "夏季作息" << 2 << work << false << "imported: 劳动节";
    QTest::newRow("ordinary Saturday") << day("2026-05-16") << "夏季作息" << 6 << usual << false << "period: 夏季作息";
    // The dated exam period wins over the month-day summer period; the reason shows the period's
    // label, while summer, which has no label, shows its timetable name.
    QTest::newRow("exams by date beat summer") << day("2026-06-22") << "考试" << 1 << usual << false << "period: 期末考试";
    // 2026-06-24 is a Wednesday and rings as Friday; with no label, the reason falls back to the
    // date.
    QTest::newRow("exam day as Friday") << day("2026-06-24") << "考试" << 5 << work << false << "day: 2026-06-24";
    QTest::newRow("exams' last day") << day("2026-07-03") << "考试" << 5 << usual << false << "period: 期末考试";
    // A Config.ini holiday marks the day off but keeps summer's timetable and usual mode; the
    // reason shows the range as "7-20..8-31".
    QTest::newRow("Config.ini holiday period")
        << day("2026-08-03") << "夏季作息" << 1 << usual << true << "holiday: 7-20..8-31";
    QTest::newRow("国庆 make-up in September as Wednesday")
        << day("2026-09-20") << "夏季作息" << 3 << work << false << "imported: 国庆节";
    QTest::newRow("setting beats the import") << day("2026-10-02") << "冬季作息" << 1 << work << false << "day: 补课";
    QTest::newRow("国庆 make-up in October") << day("2026-10-10") << "冬季作息" << 3 << work << false << "imported: 国庆节";
    QTest::newRow("December, winter") << day("2026-12-31") << "冬季作息" << 4 << usual << false << "period: 冬季作息";
}

void SchoolYearTest::resolve2026()
{
    QFETCH(QDate, date);
    QFETCH(QString, timetable);
    QFETCH(int, weekday);
    QFETCH(int, mode);
    QFETCH(bool, off);
    QFETCH(QString, reason);

    const QSet<QString> exist{"夏季作息", "冬季作息", "考试"};
    // Each row builds a fresh calendar, so no row can change what another row sees.
    const DayPlan plan = resolve(school2026(), exist, summerHoliday(), date);
    QCOMPARE(plan.timetable, timetable);
    QCOMPARE(plan.weekday, weekday);
    QCOMPARE(int(plan.mode), mode);
    QCOMPARE(plan.off, off);
    QCOMPARE(plan.reason, reason);
    // Only 2026-03-02 names a timetable outside `exist`, so only that date reports one missing.
    QCOMPARE(plan.missing.isEmpty(), date != day("2026-03-02"));
}

void SchoolYearTest::makeupDaysSwitchedOff()
{
    SchoolCalendar cal = school2026();
    // With make-up days switched off, the imported make-up entries lose their effect, but the
    // imported holidays still count.
    cal.followMakeup = false;
    const QSet<QString> exist{"夏季作息", "冬季作息", "考试"};
    // An imported make-up Saturday is an ordinary Saturday; the holidays themselves stay.
    const DayPlan makeup = resolve(cal, exist, {}, day("2026-05-09"));
    QCOMPARE(int(makeup.mode), int(DayPlan::Mode::Usual));
    QCOMPARE(makeup.weekday, 6);
    QCOMPARE(makeup.reason, QStringLiteral("period: 夏季作息"));
    // 2026-05-01 is still off when make-ups are ignored.
    QCOMPARE(int(resolve(cal, exist, {}, day("2026-05-01")).mode), int(DayPlan::Mode::Off));
}

void SchoolYearTest::jsonAndIcsGiveTheSameDays_data()
{
    QTest::addColumn<int>("year");
    QTest::newRow("2024") << 2024;
    QTest::newRow("2025") << 2025;
    QTest::newRow("2026") << 2026;
}

void SchoolYearTest::jsonAndIcsGiveTheSameDays()
{
    QFETCH(int, year);
    const HolidayImport json = imported(QString::number(year) + QStringLiteral(".json"));
    const HolidayImport ics = imported(QString::number(year) + QStringLiteral(".ics"));
    // value(0) gives a default problem when the list is empty, so the failure text can be built
    // for a good file too.
    QVERIFY2(json.isGood(), qPrintable(json.problems.value(0).message()));
    QVERIFY2(ics.isGood(), qPrintable(ics.problems.value(0).message()));
    // Needing more than 25 days means two near-empty parses cannot pass by matching each other.
    QVERIFY(json.days.size() > 25);
    // Both the set of dates and each date's entry must match between the two formats.
    QCOMPARE(ics.days.keys(), json.days.keys());
    for (auto it = json.days.cbegin(); it != json.days.cend(); ++it)
        QVERIFY2(ics.days.value(it.key()) == *it, qPrintable(dateText(it.key())));
    QVERIFY(json.years.contains(year));
}

void SchoolYearTest::brokenHolidayFiles_data()
{
    // Each row gives the file's bytes, the line the first problem must point at, and a fragment of
    // its message.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("says");

    QTest::newRow("neither format") << QByteArray("date,name\n2026-01-01,元旦\n") << 1 << "neither";
    QTest::newRow("JSON cut short") << QByteArray("{\n \"days\": [\n  {\"name\": \"元旦\",\n") << 4 << "not JSON";
    QTest::newRow("JSON without days") << QByteArray("{\"year\": 2026}") << 1 << "\"days\"";
    // The problem points at the line of the bad day, and the message names the date.
    QTest::newRow("JSON 2-30 among good days")
        << QByteArray("{\"year\": 2026, \"days\": [\n"
                      " {\"name\": \"A\", \"date\": \"2026-01-01\", \"isOffDay\": true},\n"
                      " {\"name\": \"B\", \"date\": \"2026-02-30\", \"isOffDay\": true}\n]}")
        << 3 << "2026-02-30";
    QTest::newRow("JSON day without isOffDay")
        << QByteArray("{\"days\": [\n {\"name\": \"A\", \"date\": \"2026-01-01\"}\n]}") << 2 << "isOffDay";
    QTest::newRow("ICS event without a date")
        << QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:A\r\nDTSTART;VALUE=DATE:20260101\r\n"
                      "END:VEVENT\r\nBEGIN:VEVENT\r\nSUMMARY:B\r\nDTSTART:20260301T080000\r\nEND:VEVENT\r\n"
                      "END:VCALENDAR\r\n")
        << 7 << "all-day";
    QTest::newRow("ICS end before start")
        << QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:A\r\nDTSTART;VALUE=DATE:20260105\r\n"
                      "DTEND;VALUE=DATE:20260101\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        << 3 << "DTEND";
}

void SchoolYearTest::brokenHolidayFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, says);
    // The path starts every message and plays no part in telling the format.
    const HolidayImport read = readHolidayFile(QStringLiteral("/x/h.txt"), bytes);
    QVERIFY(!read.isGood());
    // Nothing of a broken file is kept, not even its good days.
    QVERIFY(read.days.isEmpty());
    QCOMPARE(read.problems.first().line, line);
    QVERIFY2(read.problems.first().message().contains(says), qPrintable(read.problems.first().message()));
    QVERIFY(read.problems.first().message().startsWith(QStringLiteral("/x/h.txt: ")));
}

void SchoolYearTest::periodSides_data()
{
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("good");
    QTest::addColumn<QString>("inside");  // a date inside, when good
    QTest::addColumn<QString>("outside"); // a date outside, when good

    // Inside and outside dates are read with parseDate and must be valid for a good row.
    QTest::newRow("over New Year") << "10-1" << "4-30" << true << "2027-01-15" << "2027-05-01";
    // 2027 has no 29 February, so the end falls on 2-28: the 28th is covered and 1 March is not.
    QTest::newRow("2-29 names a day") << "2-1" << "2-29" << true << "2027-02-28" << "2027-03-01";
    QTest::newRow("2-30 does not") << "2-1" << "2-30" << false << "" << "";
    QTest::newRow("4-31 does not") << "4-31" << "5-3" << false << "" << "";
    // A dated period holds in its own year only, so 2027-06-25 is outside even though 6-25 lies
    // between the month-days.
    QTest::newRow("dated") << "2026-06-22" << "2026-07-03" << true << "2026-07-03" << "2027-06-25";
    QTest::newRow("dated, end before begin") << "2026-07-03" << "2026-06-22" << false << "" << "";
    // 2027 is not a leap year, so this date is refused.
    QTest::newRow("2027-02-29") << "2027-02-01" << "2027-02-29" << false << "" << "";
    // Both sides must be of the same form, either full dates or month-days.
    QTest::newRow("date and month-day mixed") << "2026-06-22" << "7-3" << false << "" << "";
}

void SchoolYearTest::periodSides()
{
    QFETCH(QString, begin);
    QFETCH(QString, end);
    QFETCH(bool, good);
    QFETCH(QString, inside);
    QFETCH(QString, outside);
    QString why;
    // On refusal make() writes the reason into `why`, which the refusal branch checks is not
    // empty.
    const std::optional<CalendarPeriod> p = CalendarPeriod::make(begin, end, "T", QString(), &why);
    QCOMPARE(p.has_value(), good);
    if (!good) {
        QVERIFY(!why.isEmpty());
        return;
    }
    QVERIFY(p->covers(*parseDate(inside)));
    QVERIFY(!p->covers(*parseDate(outside)));
}

void SchoolYearTest::calendarFileRoundTrip()
{
    QTemporaryDir dir;
    CalendarFile file(dir.filePath("Calendar.ini"));
    // The file does not exist yet, so load() returns an empty calendar.
    QVERIFY(file.load().isEmpty());
    // Commas in the timetable and the label must survive the round trip, since each line in the
    // file is comma-separated.
    QVERIFY(file.addPeriod(*CalendarPeriod::make("10-1", "4-30", "冬季,作息", "winter, with comma")));
    QVERIFY(file.addPeriod(*CalendarPeriod::make("5-1", "9-30", "夏季作息", QString())));
    // Marks 6 to 8 May off; the next call overwrites 7 May, and clearDays then drops 8 May,
    // leaving two days.
    QVERIFY(file.setDays(day("2026-05-06"), day("2026-05-08"), DaySetting{DaySetting::Kind::Off, 0, {}, "运动会"}));
    QVERIFY(file.setDays(day("2026-05-07"), day("2026-05-07"),
                         DaySetting{DaySetting::Kind::Timetable, 3, "考试", QString()}));
    QVERIFY(file.clearDays(day("2026-05-08"), day("2026-05-08")));
    QVERIFY(file.replaceImported({2026}, imported(QStringLiteral("2026.json")).days));
    QVERIFY(file.setFollowMakeup(false));

    QList<CalendarProblem> problems;
    SchoolCalendar cal = file.load(&problems);
    QVERIFY(problems.isEmpty());
    QCOMPARE(cal.periods.size(), 2);
    QCOMPARE(cal.periods.at(0).timetable, QStringLiteral("冬季,作息"));
    QCOMPARE(cal.periods.at(0).label, QStringLiteral("winter, with comma"));
    QCOMPARE(cal.days.keys(), (QList<QDate>{day("2026-05-06"), day("2026-05-07")}));
    QCOMPARE(cal.days.value(day("2026-05-07")).timetable, QStringLiteral("考试"));
    QCOMPARE(cal.days.value(day("2026-05-07")).weekday, 3);
    // The import's fields are the off flag, the name and the weekday to ring as; 9 May is the 劳动节
    // make-up day that rings as Tuesday.
    QCOMPARE(cal.imported.value(day("2026-05-09")), (ImportedDay{false, "劳动节", 2}));
    QVERIFY(!cal.followMakeup);

    // Importing a year again replaces that year only.
    QVERIFY(file.replaceImported({2025}, imported(QStringLiteral("2025.json")).days));
    QMap<QDate, ImportedDay> one;
    one.insert(day("2026-12-25"), ImportedDay{true, "X", 0});
    QVERIFY(file.replaceImported({2026}, one));
    cal = file.load();
    QVERIFY(cal.imported.contains(day("2025-10-01")));
    QVERIFY(!cal.imported.contains(day("2026-10-01")));
    QVERIFY(cal.imported.contains(day("2026-12-25")));

    // Periods are numbered from 1, so 1 removes winter, and 2 fails once only one period is left.
    QVERIFY(file.removePeriod(1));
    cal = file.load();
    QCOMPARE(cal.periods.size(), 1);
    QCOMPARE(cal.periods.at(0).timetable, QStringLiteral("夏季作息"));
    QVERIFY(!file.removePeriod(2));
}

void SchoolYearTest::garbageLinesAreNamedWithTheirLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Calendar.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(codec::toLocal8(QStringLiteral("[Periods]\r\n1=10-1,4-30,冬季作息,\r\n2=2-30,3-1,夏季作息,\r\n"
                                           "[Days]\r\n2026-05-08=off,,,运动会\r\n2027-02-29=off,,,\r\n"
                                           "2026-05-09=sometimes,,,\r\n[Imported]\r\n2026-01-04=on,元旦,8\r\n")));
    f.close();
    QList<CalendarProblem> problems;
    const SchoolCalendar cal = CalendarFile(path).load(&problems);
    // What reads is kept: the ringer goes on with it while `check` names the rest.
    QCOMPARE(cal.periods.size(), 1);
    QCOMPARE(cal.days.size(), 1);
    // The only imported line is broken, so nothing is imported.
    QVERIFY(cal.imported.isEmpty());
    QList<int> lines;
    for (const CalendarProblem& p : problems) {
        lines << p.line;
        // Each message starts with the file path, then "line " and the line number.
        QVERIFY(p.message().startsWith(path + QStringLiteral(": line ")));
    }
    QCOMPARE(lines, (QList<int>{3, 6, 7, 9}));
}

void SchoolYearTest::weekdayWords_data()
{
    QTest::addColumn<QString>("text");
    // Digits 1 to 7, English short names and Chinese 周 names are accepted; 0, 8 and the full
    // lowercase word are refused.
    QTest::addColumn<int>("weekday"); // 0: refused
    QTest::newRow("digit") << "3" << 3;
    QTest::newRow("english") << "Sun" << 7;
    QTest::newRow("chinese") << "周一" << 1;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("eight") << "8" << 0;
    QTest::newRow("word") << "monday" << 0;
}

void SchoolYearTest::weekdayWords()
{
    QFETCH(QString, text);
    QFETCH(int, weekday);
    // A refusal becomes 0 through value_or, so it matches the table's 0.
    QCOMPARE(parseWeekday(text).value_or(0), weekday);
}

QTEST_GUILESS_MAIN(SchoolYearTest)
#include "tst_schoolyear.moc"
