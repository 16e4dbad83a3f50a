// The holiday group and the working-week group on the offscreen platform, wired to the real
// due check so that its timer state after save and delete is the real one.
#include "calendar/core/Holidays.h"
#include "calendar/gui/HolidayGroup.h"
#include "calendar/gui/WeekGroup.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"
#include "tests/support/ScriptedPrompter.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace lq;
using test::fileBytes;

namespace {

// Members are built in declaration order. The scheduler needs the clock, folder, player, holidays
// and library declared above it, and the group's callback uses switched and scheduler, so the
// group comes last.
struct HolidayRig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    test::FakeClock clock;
    test::FakeMediaDevice device;
    Player player{device};
    Holidays holidays{folder};
    Library library{folder};
    Scheduler scheduler{clock, folder, player, holidays, library};
    QList<bool> switched; // every state the group asked the due check for
    test::ScriptedPrompter prompter;
    // Records each requested state before applying it to the real scheduler. Tests can then check
    // both the order of the requests and the resulting timer state.
    HolidayGroup group{holidays, prompter, [this](bool on) {
                           switched << on;
                           scheduler.setRunning(on);
                       }};

    QTreeWidget* list() { return group.findChild<QTreeWidget*>("lvHoliday"); }
    // Turns each row into "begin=end" from the first two columns; the hidden third column is left
    // out.
    QStringList rows()
    {
        QStringList out;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            out << list()->topLevelItem(i)->text(0) + u'=' + list()->topLevelItem(i)->text(1);
        return out;
    }
    void pick(const QDate& begin, const QDate& end)
    {
        group.findChild<QDateEdit*>("dtpHolidayBegin")->setDate(begin);
        group.findChild<QDateEdit*>("dtpHolidayEnd")->setDate(end);
    }
    // A real mouse click, so the button emits clicked as it would for a user.
    void click(const char* name) { QTest::mouseClick(group.findChild<QPushButton*>(name), Qt::LeftButton); }
};

} // namespace

class CalendarGuiTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void holidayGroupDesign();
    void saveStoresTheShownPeriodAndRestartsTheDueCheck();
    void saveOfAnExistingBeginDayKeepsItsRow();
    void deleteRemovesTheSelectedPeriod();
    void deleteWithoutSelectionDoesNothing();
    void savedPeriodReachesTheDueCheck();
    void weekGroupDesign();
    void weekFirstStartWritesMondayToFriday();
    void weekLoadsStoredValuesWithoutRewriting();
    void weekBoxWritesItsStateWhenItChanges();
    void refusedWritesAreReportedAndShowTheFile();
    void weekLoadOnAReadOnlyFileReportsOnceAndShowsTheFile();
};

void CalendarGuiTest::holidayGroupDesign()
{
    HolidayRig rig;
    QCOMPARE(rig.group.objectName(), QStringLiteral("grp3"));
    QCOMPARE(rig.group.title(), QStringLiteral("节假日设置"));
    QTreeWidget* list = rig.list();
    QVERIFY(list);
    QCOMPARE(list->columnCount(), 3);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("开始时间"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("结束时间"));
    QCOMPARE(list->headerItem()->text(2), QStringLiteral("ConfigKey"));
    // Both visible columns are 100 pixels wide; the third is hidden.
    QCOMPARE(list->columnWidth(0), 100);
    QCOMPARE(list->columnWidth(1), 100);
    QVERIFY(list->isColumnHidden(2));
    QCOMPARE(list->palette().color(QPalette::Base), QColor(238, 249, 242));
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    for (const char* name : {"dtpHolidayBegin", "dtpHolidayEnd"}) {
        auto* picker = rig.group.findChild<QDateEdit*>(name);
        QVERIFY(picker);
        QCOMPARE(picker->displayFormat(), QStringLiteral("MM-dd"));
        // Both pickers start on 8 May 2008.
        QCOMPARE(picker->date(), QDate(2008, 5, 8));
    }
    QCOMPARE(rig.group.findChild<QLabel*>("lbl4")->text(), QStringLiteral("日期："));
    QCOMPARE(rig.group.findChild<QLabel*>("lbl3")->text(), QStringLiteral(">>"));
    QCOMPARE(rig.group.findChild<QPushButton*>("btnHolidaySave")->text(), QStringLiteral("保存"));
    QCOMPARE(rig.group.findChild<QPushButton*>("btnHolidayDel")->text(), QStringLiteral("删除"));
    auto* prior = rig.group.findChild<QCheckBox*>("chkHolidayPrior");
    QCOMPARE(prior->text(), QStringLiteral("优先于任务播放列表"));
    rig.group.show();
    QVERIFY(rig.group.isVisible());
    // The group is shown, yet the priority box and the hint label stay hidden inside it.
    QVERIFY(!prior->isVisible());
    QVERIFY(!rig.group.findChild<QLabel*>("lblHolidayHint")->isVisible());
    QVERIFY(rig.group.findChild<QPushButton*>("btnHolidaySave")->isVisible());
}

void CalendarGuiTest::saveStoresTheShownPeriodAndRestartsTheDueCheck()
{
    HolidayRig rig;
    // The scheduler is off at the start, so running after the save proves the save turned it on.
    QVERIFY(!rig.scheduler.isRunning());
    // The pickers' year (2008, a leap year) lets 29 February be picked.
    rig.pick(QDate(2008, 2, 29), QDate(2008, 3, 2));
    rig.click("btnHolidaySave");

    // The file stores month and day without leading zeros, and the year picked is dropped.
    QCOMPARE(ini::readSectionValues(rig.folder.config(), "Holiday").lines(), QStringList{"2-29=3-2"});
    QCOMPARE(rig.rows(), QStringList{"2-29=3-2"});
    QCOMPARE(rig.holidays.list().lines(), QStringList{"2-29=3-2"});
    // A save asks for the due check off and then on, in that order.
    QCOMPARE(rig.switched, (QList<bool>{false, true}));
    QVERIFY(rig.scheduler.isRunning()); // on afterwards although it was off before

    rig.pick(QDate(2008, 12, 25), QDate(2008, 1, 5)); // over New Year, stored as entered
    rig.click("btnHolidaySave");
    // A new begin day adds a row at the end.
    QCOMPARE(rig.rows(), (QStringList{"2-29=3-2", "12-25=1-5"}));
    QVERIFY(rig.scheduler.isRunning());
    QVERIFY(rig.list()->topLevelItem(0)->text(2).isEmpty()); // "ConfigKey" gets nothing
}

// Saving a begin day that already exists replaces its end in the same row; no second row is added,
// and the order is kept.
void CalendarGuiTest::saveOfAnExistingBeginDayKeepsItsRow()
{
    HolidayRig rig;
    ini::writeString(rig.folder.config(), "Holiday", "5-1", "5-3");
    ini::writeString(rig.folder.config(), "Holiday", "10-1", "10-7");
    rig.group.loadHolidayList();
    QCOMPARE(rig.rows(), (QStringList{"5-1=5-3", "10-1=10-7"}));

    rig.pick(QDate(2008, 5, 1), QDate(2008, 5, 7));
    rig.click("btnHolidaySave");
    QCOMPARE(rig.rows(), (QStringList{"5-1=5-7", "10-1=10-7"}));
    QCOMPARE(rig.holidays.list().lines(), (QStringList{"5-1=5-7", "10-1=10-7"}));
}

void CalendarGuiTest::deleteRemovesTheSelectedPeriod()
{
    HolidayRig rig;
    // Three periods, the last running over New Year, written straight to the file.
    for (auto [b, e] : {std::pair{"5-1", "5-7"}, {"10-1", "10-7"}, {"12-25", "1-5"}})
        ini::writeString(rig.folder.config(), "Holiday", b, e);
    // Holidays reread the file before the list loads, so the model and the list agree.
    rig.holidays.reload();
    rig.group.loadHolidayList();
    // Selects the middle row, 10-1.
    rig.list()->setCurrentItem(rig.list()->topLevelItem(1));
    rig.click("btnHolidayDel");

    QCOMPARE(ini::readSectionValues(rig.folder.config(), "Holiday").lines(),
             (QStringList{"5-1=5-7", "12-25=1-5"}));
    QCOMPARE(rig.rows(), (QStringList{"5-1=5-7", "12-25=1-5"}));
    QCOMPARE(rig.holidays.list().lines(), (QStringList{"5-1=5-7", "12-25=1-5"}));
    // A delete asks for off and then on, just like a save.
    QCOMPARE(rig.switched, (QList<bool>{false, true}));
    QVERIFY(rig.scheduler.isRunning());
}

void CalendarGuiTest::deleteWithoutSelectionDoesNothing()
{
    HolidayRig rig;
    ini::writeString(rig.folder.config(), "Holiday", "5-1", "5-7");
    rig.holidays.reload();
    rig.group.loadHolidayList();
    // Taken after loading, so the comparison covers only what the delete does.
    const QByteArray before = fileBytes(rig.folder.config());
    rig.list()->clearSelection();
    rig.click("btnHolidayDel");
    QCOMPARE(fileBytes(rig.folder.config()), before);
    QCOMPARE(rig.rows(), QStringList{"5-1=5-7"});
    // With nothing selected, the due check is not even switched.
    QVERIFY(rig.switched.isEmpty());
}

void CalendarGuiTest::savedPeriodReachesTheDueCheck()
{
    HolidayRig rig;
    // One timetable entry at 8:00:00, with its parameters, reloaded below.
    ini::writeString(rig.folder.timeMusicList(), "Time", "8:00:00", "1,0,1");
    ini::writeString(rig.folder.timeMusicList(), "TimeParams", "8:00:00", "1,1,1,0,,");
    rig.scheduler.reloadTimeList();
    int starts = 0;
    QObject::connect(&rig.scheduler, &Scheduler::entryStarted, [&] { ++starts; });

    // The picker year is 2008, but only 5-6 is stored, so the period covers 6 May 2024 on the fake
    // clock.
    rig.pick(QDate(2008, 5, 6), QDate(2008, 5, 6));
    rig.click("btnHolidaySave");
    rig.scheduler.setRunning(false); // the test drives the ticks itself
    rig.clock.set(QDateTime(QDate(2024, 5, 6), QTime(7, 59, 59, 505)));
    rig.scheduler.tick();
    rig.clock.set(QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0, 5)));
    rig.scheduler.tick();
    // 6 May is a holiday, so crossing 8:00 that day starts nothing.
    QCOMPARE(starts, 0);

    rig.list()->setCurrentItem(rig.list()->topLevelItem(0));
    rig.click("btnHolidayDel");
    // The delete switched the due check back on; it is turned off again so that only the explicit
    // tick below counts.
    rig.scheduler.setRunning(false);
    rig.clock.set(QDateTime(QDate(2024, 5, 7), QTime(8, 0, 0, 5)));
    rig.scheduler.tick();
    // With the period gone, one tick just after 8:00 on 7 May starts the entry once.
    QCOMPARE(starts, 1);
}

void CalendarGuiTest::weekGroupDesign()
{
    QTemporaryDir dir;
    test::ScriptedPrompter prompter;
    // The folder holds no file, and the group is built without loading, so every box is still
    // unticked.
    WeekGroup group{WorkWeek(ProgramFolder(dir.path())), prompter};
    QCOMPARE(group.objectName(), QStringLiteral("grp2"));
    QCOMPARE(group.title(), QStringLiteral("周工作日设置"));
    const QStringList names = {"chkMonday", "chkTuesday",  "chkWednesday", "chkThursday",
                               "chkFriday", "chkSaturday", "chkSunday"};
    const QStringList captions = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    for (int i = 0; i < 7; ++i) {
        auto* box = group.findChild<QCheckBox*>(names.at(i));
        QVERIFY2(box, qPrintable(names.at(i)));
        QCOMPARE(box->text(), captions.at(i));
        QVERIFY(!box->isChecked());
    }
    // The whole group is hidden in the window, and so are the two extras inside it.
    QVERIFY(group.isHidden());
    QVERIFY(group.findChild<QCheckBox*>("chkWeekPrior")->isHidden());
    QVERIFY(group.findChild<QLabel*>("lblWeekHint")->isHidden());
}

void CalendarGuiTest::weekFirstStartWritesMondayToFriday()
{
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    test::ScriptedPrompter prompter;
    WeekGroup group{WorkWeek(folder), prompter};
    // With no file, the load writes 1 for Monday to Friday only; Saturday and Sunday are never
    // written.
    group.loadWeekSettings();

    QCOMPARE(ini::readSectionValues(folder.config(), "Week").lines(),
             (QStringList{"Monday=1", "Tuesday=1", "Wednesday=1", "Thursday=1", "Friday=1"}));
    QVERIFY(group.findChild<QCheckBox*>("chkFriday")->isChecked());
    QVERIFY(!group.findChild<QCheckBox*>("chkSaturday")->isChecked());
    QVERIFY(!group.findChild<QCheckBox*>("chkSunday")->isChecked());

    // A second load changes no box, so it writes nothing: with the file gone the defaults load
    // again, Monday to Friday ticked as they are, and no file appears.
    QVERIFY(QFile::remove(folder.config()));
    // The file was removed, so this load must leave it absent.
    group.loadWeekSettings();
    QVERIFY(!QFile::exists(folder.config()));
}

void CalendarGuiTest::weekLoadsStoredValuesWithoutRewriting()
{
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    // "yes" is not "1", so Monday loads unticked.
    ini::writeString(folder.config(), "Week", "Monday", "yes");
    ini::writeString(folder.config(), "Week", "Tuesday", "0");
    ini::writeString(folder.config(), "Week", "Saturday", "1");
    test::ScriptedPrompter prompter;
    WeekGroup group{WorkWeek(folder), prompter};
    group.loadWeekSettings();

    // Tuesday is 0, Saturday 1, and Monday unticked from "yes"; the missing Wednesday to Friday
    // load ticked.
    QVERIFY(!group.findChild<QCheckBox*>("chkMonday")->isChecked());
    QVERIFY(!group.findChild<QCheckBox*>("chkTuesday")->isChecked());
    QVERIFY(group.findChild<QCheckBox*>("chkSaturday")->isChecked());
    // "yes" stays as it is (the box did not change); the missing days that load as "1" are
    // written back.
    QCOMPARE(ini::readSectionValues(folder.config(), "Week").lines(),
             (QStringList{"Monday=yes", "Tuesday=0", "Saturday=1", "Wednesday=1", "Thursday=1", "Friday=1"}));
}

void CalendarGuiTest::weekBoxWritesItsStateWhenItChanges()
{
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    test::ScriptedPrompter prompter;
    WeekGroup group{WorkWeek(folder), prompter};
    group.loadWeekSettings();
    auto* sunday = group.findChild<QCheckBox*>("chkSunday");
    auto* wednesday = group.findChild<QCheckBox*>("chkWednesday");
    // Shown, so the mouse click reaches the box.
    group.show();
    QTest::mouseClick(sunday, Qt::LeftButton);
    // The click writes Sunday=1 at once.
    QCOMPARE(ini::readString(folder.config(), "Week", "Sunday", "?"), QStringLiteral("1"));
    wednesday->setChecked(false); // from code, as the loader does
    QCOMPARE(ini::readString(folder.config(), "Week", "Wednesday", "?"), QStringLiteral("0"));
    group.findChild<QCheckBox*>("chkSaturday")->setChecked(true);
    // The lookup with a differently cased key still returns the stored value, and the next line
    // checks that the section holds the key spelled Saturday.
    QCOMPARE(ini::readString(folder.config(), "Week", "SaturDay", "?"), QStringLiteral("1"));
    QVERIFY(ini::readSection(folder.config(), "Week").contains("Saturday"));
}

void CalendarGuiTest::refusedWritesAreReportedAndShowTheFile()
{
    // A data file that cannot be written: saving or deleting a period and ticking a day box
    // each report the store's reason once, and the list and the box show what the file holds.
    HolidayRig rig;
    // All seven days and one holiday are written before the lock, so the week load has nothing to
    // add.
    const QString file = rig.folder.config();
    QVERIFY(ini::writeString(file, "Holiday", "7-1", "8-31"));
    for (int day = 1; day <= 7; ++day)
        QVERIFY(ini::writeString(file, "Week", WorkWeek::writtenKey(day), day <= 5 ? "1" : "0"));
    test::ReadOnlyGuard guard(file);
    if (!guard.active())
        QSKIP(qPrintable(guard.reason()));
    // Taken after the lock; every step below must leave these bytes as they are.
    const QByteArray before = fileBytes(file);
    rig.group.loadHolidayList();
    rig.group.show();

    rig.pick(QDate(2024, 10, 1), QDate(2024, 10, 7));
    // The save is refused: one report naming the absolute path, the list still showing only the
    // file's period, and the due check running anyway.
    rig.click("btnHolidaySave");
    QCOMPARE(rig.prompter.shown.size(), 1);
    QCOMPARE(rig.prompter.shown.last().kind, test::ScriptedPrompter::Kind::Report);
    QVERIFY2(rig.prompter.shown.last().text.contains(QFileInfo(file).absoluteFilePath()),
             qPrintable(rig.prompter.shown.last().text));
    QCOMPARE(rig.rows(), QStringList{"7-1=8-31"});
    QVERIFY(rig.scheduler.isRunning());

    rig.list()->topLevelItem(0)->setSelected(true);
    // The delete is refused too; the second report is added and the row stays.
    rig.click("btnHolidayDel");
    QCOMPARE(rig.prompter.shown.size(), 2);
    QCOMPARE(rig.rows(), QStringList{"7-1=8-31"});

    // The week: loading what the file holds writes nothing, so nothing fails; a click does.
    test::ScriptedPrompter prompter;
    // A separate prompter, so the week's reports are counted apart from the holiday group's two.
    WeekGroup week{WorkWeek(rig.folder), prompter};
    week.loadWeekSettings();
    QVERIFY(prompter.shown.isEmpty());
    auto* sunday = week.findChild<QCheckBox*>("chkSunday");
    auto* monday = week.findChild<QCheckBox*>("chkMonday");
    QVERIFY(monday->isChecked());
    week.show();
    QTest::mouseClick(sunday, Qt::LeftButton);
    // The click is undone because the write failed; the box shows the file's 0.
    QVERIFY(!sunday->isChecked());
    QCOMPARE(prompter.shown.size(), 1);
    QCOMPARE(prompter.shown.last().kind, test::ScriptedPrompter::Kind::Report);
    monday->setChecked(false); // from code, as a reload does
    // A change from code is also turned back, and it is also reported.
    QVERIFY(monday->isChecked());
    QCOMPARE(prompter.shown.size(), 2);
    QCOMPARE(fileBytes(file), before);
}

void CalendarGuiTest::weekLoadOnAReadOnlyFileReportsOnceAndShowsTheFile()
{
    // A Config.ini that cannot be written and lacks the week: the boxes show the defaults the
    // file reads as, and the five days that could not be written back are told in one report.
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    // The file holds a holiday but no [Week] section.
    const QByteArray config = "[Holiday]\r\n7-1=8-31\r\n";
    QVERIFY(test::writeFileBytes(folder.config(), config));
    test::ReadOnlyGuard guard(folder.config());
    if (!guard.active())
        QSKIP(qPrintable(guard.reason()));
    test::ScriptedPrompter prompter;
    WeekGroup group{WorkWeek(folder), prompter};
    // Monday to Friday load ticked as defaults, the write-back is refused, and all five days go
    // into a single report.
    group.loadWeekSettings();

    QCOMPARE(prompter.shown.size(), 1);
    QCOMPARE(prompter.shown.first().kind, test::ScriptedPrompter::Kind::Report);
    const QString text = prompter.shown.first().text;
    QVERIFY2(text.contains(QFileInfo(folder.config()).absoluteFilePath()), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("[Week] Monday, Tuesday, Wednesday, Thursday, Friday")), qPrintable(text));
    for (int day = 1; day <= 7; ++day) {
        // Box names are built from the written keys, giving chkMonday to chkSunday.
        auto* box = group.findChild<QCheckBox*>(QStringLiteral("chk") + WorkWeek::writtenKey(day));
        QVERIFY(box);
        QCOMPARE(box->isChecked(), day <= 5);
    }
    // The refused write left the file exactly as it was written.
    QCOMPARE(fileBytes(folder.config()), config);

    // A second load changes no box: nothing to write, nothing to tell.
    group.loadWeekSettings();
    QCOMPARE(prompter.shown.size(), 1);
}

QTEST_MAIN(CalendarGuiTest)

#include "tst_calendargui.moc"
