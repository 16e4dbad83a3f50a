// The calendar tab offscreen: its month grid shows, date for date, what `lingquanctl calendar
// show` prints for the same folder (a month with imported holidays and their make-up day, a
// month-day period, a dated period and a day set off); a click sets and clears a day; the periods
// are listed; an import through the file chooser stores all its days or, with a broken file,
// nothing.
#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/Holidays.h"
#include "calendar/gui/CalendarTab.h"
#include "schedule/core/Timetables.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/Widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace lq;
using namespace lq::calendar;
using namespace lq::test;

namespace {

// Dereferences the parse result without checking it, so only valid date literals may be passed.
QDate day(const char* text)
{
    return *parseDate(QString::fromLatin1(text));
}

} // namespace

class TestCalendarTab : public QObject
{
    Q_OBJECT

private:
    // One directory for the whole class; init empties it before each test.
    QTemporaryDir m_dir;
    ProgramFolder m_folder{m_dir.path()};
    // 15 October 2026 at 9:00, so that cell is marked as today.
    FakeClock m_clock{QDateTime(QDate(2026, 10, 15), QTime(9, 0))};
    ScriptedPrompter m_prompter;
    FakeFileChooser m_chooser;
    // Both are rebuilt in every init. The tab is reset in cleanup because it refers to m_holidays
    // and the fakes.
    std::unique_ptr<Holidays> m_holidays;
    std::unique_ptr<CalendarTab> m_tab;

    // Runs the companion tool on the same folder and kills it after 30 seconds. Standard error is
    // ignored, and only the non-empty lines of standard output are returned.
    QStringList ctl(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(LINGQUANCTL_PATH), QStringList{QStringLiteral("--dir"), m_dir.path()} + args);
        if (!p.waitForFinished(30000))
            p.kill();
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    QTableWidget* grid() const { return child<QTableWidget>(m_tab.get(), "tblMonth"); }
    // Scans every row and the seven columns through dateAt. Returns null for a date the shown grid
    // does not contain.
    QTableWidgetItem* cellOf(const QDate& date) const
    {
        for (int r = 0; r < grid()->rowCount(); ++r)
            for (int c = 0; c < 7; ++c)
                if (m_tab->dateAt(r, c) == date)
                    return grid()->item(r, c);
        return nullptr;
    }
    // Emits cellClicked directly for each cell showing the date, without a mouse event.
    void click(const QDate& date)
    {
        for (int r = 0; r < grid()->rowCount(); ++r)
            for (int c = 0; c < 7; ++c)
                if (m_tab->dateAt(r, c) == date)
                    Q_EMIT grid()->cellClicked(r, c);
    }
    // A cell as `calendar show` prints a date: date, weekday, timetable, the weekday its weekly
    // entries follow, off or on, and why; read from what the cell shows and its tooltip.
    QString asShown(const QDate& date) const
    {
        const QTableWidgetItem* item = cellOf(date);
        if (!item)
            return QStringLiteral("<no cell>");
        const QStringList lines = item->text().split(u'\n');
        // The state is the first word of the third line; a cell with only two lines, like today's,
        // gives an empty state that counts as on.
        const QString state = lines.value(2).section(u' ', 0, 0);
        // A cell follows its own weekday unless the state names another one. On 10 October 2026
        // the state is 补班·周三, so follows becomes 3.
        int follows = date.dayOfWeek();
        for (int d = 1; d <= 7; ++d)
            if (state == QStringLiteral("补班·") + weekdayName(d) ||
                state == QStringLiteral("按") + weekdayName(d))
                follows = d;
        return QStringList{dateText(date),
                           QString::number(date.dayOfWeek()),
                           lines.value(1),
                           QString::number(follows),
                           state == u"休息" ? QStringLiteral("off") : QStringLiteral("on"),
                           item->toolTip().section(u'\n', 1)}
            .join(u'\t');
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Removes whatever the previous test left, then recreates the empty folder.
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
        m_prompter.shown.clear();
        Timetables timetables(m_folder);
        QVERIFY(timetables.add("冬季作息"));
        QVERIFY(timetables.add("考试"));
        // Config.ini holds only an empty [Holiday] section.
        QVERIFY(writeFileBytes(m_folder.config(), "[Holiday]\r\n"));
        CalendarFile cal(m_folder.calendar());
        // A month-day period from 10-1 to 4-30 runs over the year end, so all of October uses
        // 冬季作息.
        QVERIFY(cal.addPeriod(*CalendarPeriod::make("10-1", "4-30", "冬季作息", {})));
        QVERIFY(cal.addPeriod(*CalendarPeriod::make("2026-10-19", "2026-10-23", "考试", "期中")));
        // One day off, carrying its own label.
        QVERIFY(cal.setDays(day("2026-10-28"), day("2026-10-28"),
                            DaySetting{DaySetting::Kind::Off, 0, {}, "运动会"}));
        // The chooser is primed with the bundled 2026 holiday file before the tab's import button
        // is clicked.
        m_chooser.nextFiles = {QStringLiteral(LQ_HOLIDAY_DATA "/2026.json")};
        m_holidays = std::make_unique<Holidays>(m_folder);
        m_holidays->reload();
        // Timetable names are read afresh on each call, not captured once.
        m_tab = std::make_unique<CalendarTab>(m_folder, m_clock, *m_holidays, m_prompter, m_chooser,
                                              [this] { return Timetables(m_folder).names(); });
        // Every test starts with the 2026 holidays imported; the info prompt must give the exact
        // count of 39 days.
        child<QAbstractButton>(m_tab.get(), "btnImportHolidays")->click();
        QVERIFY(m_prompter.lastIs(ScriptedPrompter::Kind::MainInfo, "已导入 39 天（2026 年）。"));
        QCOMPARE(m_chooser.lastFilter, QStringLiteral("节假日文件 (*.json *.ics)"));
    }
    void cleanup() { m_tab.reset(); }

    void theGridShowsWhatTheCompanionPrints()
    {
        QCOMPARE(child<QLabel>(m_tab.get(), "lblMonth")->text(), QStringLiteral("2026年10月"));
        const QStringList printed = ctl({"calendar", "show", "--from", "2026-10-01", "--days", "31"});
        // One printed line per day of October.
        QCOMPARE(printed.size(), 31);
        QStringList shown;
        for (int d = 1; d <= 31; ++d)
            shown << asShown(QDate(2026, 10, d));
        // Each cell, read back through asShown, must match the tool's line for the same date.
        QCOMPARE(shown, printed);

        // The words themselves: a make-up Saturday, an imported holiday, a day set off, a dated
        // period's label, today.
        QCOMPARE(cellOf(day("2026-10-10"))->text(), QStringLiteral("10\n冬季作息\n补班·周三 国庆节"));
        QCOMPARE(cellOf(day("2026-10-01"))->text(), QStringLiteral("1\n冬季作息\n休息 国庆节"));
        QCOMPARE(cellOf(day("2026-10-28"))->text(), QStringLiteral("28\n冬季作息\n休息 运动会"));
        QCOMPARE(cellOf(day("2026-10-19"))->text(), QStringLiteral("19\n考试\n期中"));
        QCOMPARE(cellOf(day("2026-10-15"))->text(), QStringLiteral("15 今天\n冬季作息"));
        QVERIFY(cellOf(day("2026-10-15"))->font().bold());
        // Each timetable its colour, off days grey.
        const QColor winter = cellOf(day("2026-10-15"))->background().color();
        const QColor exam = cellOf(day("2026-10-19"))->background().color();
        const QColor off = cellOf(day("2026-10-01"))->background().color();
        // The two timetables and off days get three different colours.
        QVERIFY(winter != exam && winter != off && exam != off);
        QCOMPARE(cellOf(day("2026-10-16"))->background().color(), winter);

        const QTreeWidget* periods = child<QTreeWidget>(m_tab.get(), "lvPeriods");
        QCOMPARE(periods->topLevelItemCount(), 2);
        // The second period is the dated one, and its fourth column holds the timetable name.
        QCOMPARE(periods->topLevelItem(1)->text(3), QStringLiteral("考试"));
    }

    // A click sets the date as the editor says, and a click with "清除设置" clears it; each
    // change is stored and told.
    void aClickSetsAndClearsADay()
    {
        QSignalSpy changed(m_tab.get(), &CalendarTab::calendarChanged);
        // Action index 1 with weekday index 1 sets a make-up day that follows weekday 1, as the
        // stored setting below shows.
        child<QComboBox>(m_tab.get(), "cbbDayAction")->setCurrentIndex(1);
        child<QComboBox>(m_tab.get(), "cbbDayWeekday")->setCurrentIndex(1);
        child<QLineEdit>(m_tab.get(), "edtDayLabel")->setText("补课");
        click(day("2026-10-17"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(CalendarFile(m_folder.calendar()).load().days.value(day("2026-10-17")),
                 (DaySetting{DaySetting::Kind::Workday, 1, {}, "补课"}));
        QCOMPARE(cellOf(day("2026-10-17"))->text(), QStringLiteral("17\n冬季作息\n补班·周一 补课"));

        // Index 2 keeps the label from the edit field, so 16 October shows 考试 with the label 补课.
        child<QComboBox>(m_tab.get(), "cbbDayAction")->setCurrentIndex(2);
        child<QComboBox>(m_tab.get(), "cbbDayTimetable")->setCurrentText("考试");
        child<QComboBox>(m_tab.get(), "cbbDayWeekday")->setCurrentIndex(0);
        click(day("2026-10-16"));
        QCOMPARE(cellOf(day("2026-10-16"))->text(), QStringLiteral("16\n考试\n补课"));

        child<QComboBox>(m_tab.get(), "cbbDayAction")->setCurrentIndex(3);
        click(day("2026-10-17"));
        click(day("2026-10-16"));
        // Two sets and two clears give four signals.
        QCOMPARE(changed.count(), 4);
        QVERIFY(!CalendarFile(m_folder.calendar()).load().days.contains(day("2026-10-17")));
        // Once cleared, the cell matches what the tool prints for that date again.
        QCOMPARE(asShown(day("2026-10-17")),
                 ctl({"calendar", "show", "--from", "2026-10-17", "--days", "1"}).value(0));
        // Only the import's prompt from init is there; setting and clearing days show nothing.
        QVERIFY2(m_prompter.shown.size() == 1, qPrintable(m_prompter.shown.last().text));
    }

    // A make-up day without the weekday it follows is refused; a broken holiday file among good
    // ones stores nothing; a calendar file with a line that does not read takes no change.
    void refusedChangesStoreNothing()
    {
        const QByteArray before = fileBytes(m_folder.calendar());
        // Weekday index 0 names no weekday, so the make-up day is refused with an info prompt.
        child<QComboBox>(m_tab.get(), "cbbDayAction")->setCurrentIndex(1);
        child<QComboBox>(m_tab.get(), "cbbDayWeekday")->setCurrentIndex(0);
        click(day("2026-10-17"));
        QVERIFY(m_prompter.lastIs(ScriptedPrompter::Kind::MainInfo, "补班请选择按周几上课。"));

        // 30 February does not exist, so this file fails on that date.
        const QString broken = m_dir.filePath("broken.json");
        QVERIFY(writeFileBytes(
            broken, "{\"year\": 2025, \"days\": [{\"name\": \"春节\", \"date\": \"2025-02-30\"}]}"));
        // A good file followed by the broken one; the whole import is refused, including the good
        // file's days.
        m_chooser.nextFiles = {QStringLiteral(LQ_HOLIDAY_DATA "/2025.json"), broken};
        child<QAbstractButton>(m_tab.get(), "btnImportHolidays")->click();
        QCOMPARE(m_prompter.shown.last().kind, ScriptedPrompter::Kind::MainError);
        QVERIFY2(m_prompter.shown.last().text.endsWith("未导入任何内容。"),
                 qPrintable(m_prompter.shown.last().text));
        QCOMPARE(fileBytes(m_folder.calendar()), before);

        // Rewrites the stored off day as an impossible date, so the calendar file no longer reads.
        QVERIFY(writeFileBytes(m_folder.calendar(),
                               QByteArray(before).replace("2026-10-28=off", "2026-02-30=off")));
        const QByteArray garbled = fileBytes(m_folder.calendar());
        child<QComboBox>(m_tab.get(), "cbbDayAction")->setCurrentIndex(0);
        click(day("2026-10-17"));
        QCOMPARE(m_prompter.shown.last().kind, ScriptedPrompter::Kind::MainError);
        QCOMPARE(fileBytes(m_folder.calendar()), garbled);
        // isVisibleTo is used because the tab itself is never shown.
        QVERIFY(child<QLabel>(m_tab.get(), "lblCalendarProblem")->isVisibleTo(m_tab.get()));
    }
};

QTEST_MAIN(TestCalendarTab)
#include "tst_calendartab.moc"
