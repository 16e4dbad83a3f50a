// The console's calendar page: a month shows each date as the companion's `calendar show`
// resolves it (a make-up day, an imported holiday, a period, a day set off), and its edits (a
// day set and cleared, a period added and removed, an import, "不执行调休") are stored as the
// companion stores them and journaled with the account's name; refused edits store nothing.
#include "WebFixture.h"

#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/HolidayImport.h"
#include "journal/core/History.h"
#include "journal/core/JournalRecord.h"
#include "schedule/core/Timetables.h"
#include "tests/support/Files.h"

#include <QFile>

using namespace lq;
using namespace lq::calendar;
using namespace lq::test;

namespace {

// Turns a literal YYYY-MM-DD into a QDate by dereferencing parseDate's result unchecked, so it is
// only given dates written in the test itself, such as the day key compared after the edits.
QDate day(const char* text)
{
    return *parseDate(QString::fromLatin1(text));
}

// Reads a holiday JSON from the LQ_HOLIDAY_DATA folder; a file that cannot be opened yields an
// empty array, so the failure shows up later as a refused upload or a wrong count rather than
// here.
QByteArray holidayFile(const char* name)
{
    QFile f(QStringLiteral(LQ_HOLIDAY_DATA "/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstWebCalendar : public QObject
{
    Q_OBJECT
private:
    // Rebuilt by init and torn down by cleanup, so each test starts from a fresh data folder and a
    // fresh server.
    std::unique_ptr<Console> m_console;
    // The admin account's session; its form token has to go with every post, the hand-built
    // multipart ones included.
    std::unique_ptr<Browser> m_admin;

    QString calendarFile() const { return m_console->folder.calendar(); }
    // Sends the file as a multipart form with the form token as a part of its own; the month query
    // names the page the console returns to after the import.
    httplib::Result upload(const std::string& name, const QByteArray& content)
    {
        httplib::MultipartFormDataItems items{{"form_token", m_admin->formToken.toStdString(), "", ""},
                                              {"file", content.toStdString(), name, "application/json"}};
        return m_admin->http->Post("/calendar/import?month=2026-10", m_admin->headers(), items);
    }
    // The month cell of `date`, as the page writes it.
    QString cell(const QString& page, const char* date) const
    {
        // The match is lazy and anchored on a title that begins with the date, so it stops at the
        // first closing td and returns one cell; an empty string means the date has no cell.
        const QRegularExpression re(QStringLiteral("<td class=\"[^\"]*\" title=\"%1 [^\"]*\">.*?</td>")
                                        .arg(QString::fromLatin1(date)));
        return re.match(page).captured(0);
    }
    QStringList changes()
    {
        // After this the server no longer answers, so a test calls it only once all its posts are
        // done.
        m_console->server->stop(); // flushes the journal
        QStringList notes;
        // Only web-change records are kept, so logins and other entries do not disturb the ordered
        // comparison.
        for (const journal::Record& r : journal::readJournal(journal::journalPath(m_console->folder), 5))
            if (r.event == u"web-change")
                notes << r.note;
        return notes;
    }

private slots:
    void init()
    {
        m_console = std::make_unique<Console>();
        putUser(m_console->folder, QStringLiteral("admin"), QStringLiteral("s3cret!"), QStringLiteral("1"),
                QString());
        // Both timetables exist before the periods that name them; a period of an unknown
        // timetable is refused, as the refusal rows show.
        Timetables timetables(m_console->folder);
        QVERIFY(timetables.add(QStringLiteral("冬季作息")));
        QVERIFY(timetables.add(QStringLiteral("考试")));
        CalendarFile cal(calendarFile());
        // The winter period goes in first and the exam period second; that order is what makes
        // period number 2 the exam period in the delete below.
        QVERIFY(cal.addPeriod(*CalendarPeriod::make("10-1", "4-30", "冬季作息", {})));
        QVERIFY(cal.addPeriod(*CalendarPeriod::make("2026-10-19", "2026-10-23", "考试", "期中")));
        // Started only after the calendar file is written, so the first page already sees both
        // periods.
        QVERIFY(m_console->start());
        m_admin = std::make_unique<Browser>(m_console->port());
        QCOMPARE(m_admin->login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
    }
    void cleanup()
    {
        m_admin.reset();
        m_console.reset();
    }

    void theMonthAndItsEdits()
    {
        // The 2026 holiday file holds 39 days, all stored in the calendar's imported part, apart
        // from the days set by hand.
        QCOMPARE(upload("2026.json", holidayFile("2026.json"))->status, 303);
        QCOMPARE(CalendarFile(calendarFile()).load().imported.size(), 39);
        QCOMPARE(
            m_admin
                ->post(QStringLiteral("/calendar/day"),
                       {{"month", "2026-10"}, {"date", "2026-10-28"}, {"action", "off"}, {"label", "运动会"}})
                ->status,
            303);
        // A timetable day with weekday 1: the cell later shows the timetable and "按周一" before the
        // label.
        QCOMPARE(m_admin
                     ->post(QStringLiteral("/calendar/day"), {{"month", "2026-10"},
                                                              {"date", "2026-10-16"},
                                                              {"action", "timetable"},
                                                              {"timetable", "考试"},
                                                              {"weekday", "1"},
                                                              {"label", "补考"}})
                     ->status,
                 303);

        const QString page = body(m_admin->get(QStringLiteral("/calendar?month=2026-10")));
        QVERIFY(page.contains(QStringLiteral("2026年10月")));
        // 2026-10-10 comes from the import as a make-up day, taught as a Wednesday and named after
        // the holiday; the cell is printed if the check fails.
        QVERIFY2(cell(page, "2026-10-10")
                     .contains(QStringLiteral("<span class=\"under\">补班·周三 国庆节</span>")),
                 qPrintable(cell(page, "2026-10-10")));
        QVERIFY(cell(page, "2026-10-01").contains(QStringLiteral("class=\"off\"")));
        QVERIFY(cell(page, "2026-10-01").contains(QStringLiteral("休息 国庆节")));
        QVERIFY(cell(page, "2026-10-28").contains(QStringLiteral("休息 运动会")));
        QVERIFY(
            cell(page, "2026-10-19")
                .contains(QStringLiteral("<span class=\"tt\">考试</span><span class=\"under\">期中</span>")));
        QVERIFY(cell(page, "2026-10-16")
                    .contains(QStringLiteral(
                        "<span class=\"tt\">考试</span><span class=\"under\">按周一 补考</span>")));
        // 2026-10-15 is neither imported, set by hand nor in the exam week, so it falls back to
        // the winter period that runs from October to April.
        QVERIFY(cell(page, "2026-10-15").contains(QStringLiteral("class=\"t0\"")));
        QVERIFY(cell(page, "2026-10-15").contains(QStringLiteral("冬季作息")));

        // This clear carries no month field; the answer is still a 303 redirect.
        QCOMPARE(m_admin->post(QStringLiteral("/calendar/day"), {{"date", "2026-10-16"}, {"action", "clear"}})
                     ->status,
                 303);
        QCOMPARE(m_admin
                     ->post(QStringLiteral("/calendar/period/add"), {{"begin", "2026-11-02"},
                                                                     {"end", "2026-11-06"},
                                                                     {"timetable", "考试"},
                                                                     {"label", "期末"}})
                     ->status,
                 303);
        // Periods are numbered from 1: after the add the list is winter, exam, final, so n=2
        // removes the exam period and leaves winter and final, which the size 2 and at(1) checks
        // confirm.
        QCOMPARE(m_admin->post(QStringLiteral("/calendar/period/delete"), {{"n", "2"}})->status, 303);
        // ignore=1 turns off following make-up days, stored as followMakeup false.
        QCOMPARE(m_admin->post(QStringLiteral("/calendar/makeup"), {{"ignore", "1"}})->status, 303);

        const SchoolCalendar cal = CalendarFile(calendarFile()).load();
        // Only 2026-10-28 is left among the hand-set days: 2026-10-16 was cleared, and imported
        // days are kept apart from this map.
        QCOMPARE(cal.days.keys(), QList<QDate>{day("2026-10-28")});
        QCOMPARE(cal.periods.size(), 2);
        QCOMPARE(cal.periods.at(1).label, QStringLiteral("期末"));
        QVERIFY(!cal.followMakeup);
        // Each note starts with the account name, and day notes give action, weekday, timetable
        // and label in that order, empty where unused, as "off,,,运动会" shows.
        QCOMPARE(changes().filter(QStringLiteral(": calendar ")),
                 (QStringList{"admin: calendar import 2026.json: 39 days of 2026",
                              "admin: calendar day set 2026-10-28 off,,,运动会",
                              "admin: calendar day set 2026-10-16 timetable,1,考试,补考",
                              "admin: calendar day clear 2026-10-16",
                              "admin: calendar period add 2026-11-02,2026-11-06,考试,期末",
                              "admin: calendar period remove 2 2026-10-19,2026-10-23,考试,期中",
                              "admin: calendar makeup off"}));
    }

    // Each refusal says why, and the calendar stays as it was.
    void refusedEditsStoreNothing_data()
    {
        // Each row posts its fields to its path and expects the status and the message text in the
        // answer.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("fields"); // name, value, name, value …
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // 2027 is not a leap year, so 29 February does not exist.
        QTest::newRow("a date that does not exist")
            << "/calendar/day" << QStringList{"date", "2027-02-29", "action", "off"} << 400
            << "日期应为存在的";
        QTest::newRow("an end before the begin")
            << "/calendar/day" << QStringList{"date", "2026-10-10", "to", "2026-10-09", "action", "off"}
            << 400 << "结束日期早于开始日期";
        QTest::newRow("a make-up day without its weekday")
            << "/calendar/day" << QStringList{"date", "2026-10-10", "action", "workday"} << 400
            << "补班请选择按周几上课";
        QTest::newRow("a timetable that does not exist")
            << "/calendar/day"
            << QStringList{"date", "2026-10-10", "action", "timetable", "timetable", "半天"} << 400
            << "没有作息表“半天”";
        // "2-30" carries no year, but no year has a 30 February, so the period is refused.
        QTest::newRow("a period's impossible day")
            << "/calendar/period/add" << QStringList{"begin", "2-30", "end", "3-1", "timetable", "考试"}
            << 400 << "无法添加时段";
        QTest::newRow("a period of a timetable that does not exist")
            << "/calendar/period/add" << QStringList{"begin", "5-1", "end", "9-30", "timetable", "夏季作息"}
            << 400 << "没有作息表“夏季作息”";
        // init stores only two periods, so a third is not found: 404 rather than 400.
        QTest::newRow("no such period")
            << "/calendar/period/delete" << QStringList{"n", "3"} << 404 << "没有第 3 个时段";
    }
    void refusedEditsStoreNothing()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, fields);
        QFETCH(int, status);
        QFETCH(QString, says);
        // The file's bytes are taken before the post and compared after it, so any change to the
        // stored calendar, however small, fails the row.
        const QByteArray before = fileBytes(calendarFile());
        httplib::Params params;
        // Fields are name-value pairs; the i + 1 bound drops a trailing name that has no value.
        for (int i = 0; i + 1 < fields.size(); i += 2)
            params.emplace(fields.at(i).toStdString(), fields.at(i + 1).toStdString());
        const auto r = m_admin->post(path, params);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QVERIFY2(body(r).contains(says), qPrintable(body(r)));
        QCOMPARE(fileBytes(calendarFile()), before);
    }

    // A broken file among good ones imports nothing; a calendar garbled by hand takes no edit.
    void brokenInputChangesNothing()
    {
        const QByteArray before = fileBytes(calendarFile());
        // A good 2025 file and a file whose only day, 30 February, cannot exist; the import is all
        // or nothing, so the good file is not stored either.
        httplib::MultipartFormDataItems items{
            {"form_token", m_admin->formToken.toStdString(), "", ""},
            {"file", holidayFile("2025.json").toStdString(), "2025.json", "application/json"},
            {"file",
             "{\"year\": 2026, \"days\": [{\"name\": \"春节\", \"date\": \"2026-02-30\", \"isOffDay\": "
             "true}]}",
             "bad.json", "application/json"}};
        // No month query here, unlike upload(), so the answer is the import's own refusal page.
        const auto r = m_admin->http->Post("/calendar/import", m_admin->headers(), items);
        QCOMPARE(r->status, 400);
        QVERIFY2(body(r).contains(QStringLiteral("未导入任何内容")), qPrintable(body(r)));
        QCOMPARE(fileBytes(calendarFile()), before);

        // Appends a [Days] entry with month 13, leaving a calendar the console cannot read.
        QVERIFY(writeFileBytes(calendarFile(), before + "[Days]\r\n2026-13-01=off\r\n"));
        const QByteArray garbled = fileBytes(calendarFile());
        const auto refused =
            m_admin->post(QStringLiteral("/calendar/day"), {{"date", "2026-10-10"}, {"action", "off"}});
        // 409: the stored calendar cannot be read, so the edit is refused and the garbled bytes
        // stay as they were instead of being rewritten.
        QCOMPARE(refused->status, 409);
        QCOMPARE(fileBytes(calendarFile()), garbled);
        // The month page still opens and shows an alert for the unreadable file.
        QVERIFY(body(m_admin->get(QStringLiteral("/calendar"))).contains(QStringLiteral("role=\"alert\"")));
    }
};

QTEST_GUILESS_MAIN(TstWebCalendar)
#include "tst_web_calendar.moc"
