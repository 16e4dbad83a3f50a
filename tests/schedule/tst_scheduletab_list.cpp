// The schedule list view: designed controls, the columns built from the stored entries, and the
// row colours.
#include "tests/schedule/tst_scheduletab_fixture.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimeEdit>

using namespace lq;
using namespace lq::test;

class TestScheduleTabList : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScheduleTabEnv> env;
    // Filled in init. Unlike the editor suite, init here does not build the tab, so each test
    // stores its entries first and then calls makeTab.
    QString a, b, bells;

    static QColor background(const QTreeWidgetItem* item)
    {
        // Every cell of the row carries the same colour.
        const QColor c = item->background(0).color();
        // Only columns 0 to 7 are compared. Any difference returns an invalid colour, which fails
        // a comparison against a real colour.
        for (int col = 1; col < 8; ++col)
            if (item->background(col).color() != c)
                return QColor();
        return c;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<ScheduleTabEnv>();
        QVERIFY(env->dir.isValid());
        env->library.addFiles({QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b.wav")});
        env->library.addFolder(QStringLiteral("/music/Bells/"));
        a = env->numberOf(QStringLiteral("/music/a.mp3"));
        b = env->numberOf(QStringLiteral("/music/b.wav"));
        bells = env->numberOf(QStringLiteral("/music/Bells/"));
    }
    void cleanup() { env.reset(); }

    void reloadKeepsSelectionScrollAndEditor()
    {
        // Loaded again while the user works in the tab (another program changed the file): the
        // selected row, the current row, the scroll position and the editor's unsaved fields
        // stay as they are.
        for (int i = 0; i < 40; ++i)
            env->storeEntry(QStringLiteral("8:%1:00").arg(i, 2, 10, QLatin1Char('0')), "1,1," + a, "1,1,1,0,,");
        env->makeTab();
        env->tab->resize(767, 540);
        env->tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(env->tab.get()));
        QTreeWidget* lv = env->list();
        QCOMPARE(lv->topLevelItemCount(), 40);
        // Row 25 is 8:25:00; after the reload the test checks the selection by that key.
        lv->setCurrentItem(lv->topLevelItem(25));
        QCOMPARE(lv->selectedItems().size(), 1);
        // Scrolling to row 30 moves the bar off zero, so a kept scroll position can be observed.
        lv->scrollToItem(lv->topLevelItem(30));
        const int scroll = lv->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        env->child<QLineEdit>("edtCycle")->setText(QStringLiteral("7"));
        env->child<QTimeEdit>("dtpTime")->setTime(QTime(6, 6, 6));

        // A row added above and one deleted below, from outside.
        env->storeEntry(QStringLiteral("7:59:00"), "1,1," + b, "1,1,1,0,,");
        QVERIFY(ini::deleteKey(env->file(), QStringLiteral("Time"), QStringLiteral("8:39:00")));
        env->tab->loadTimeList();

        // One key added and one removed keep the count at 40.
        QCOMPARE(lv->topLevelItemCount(), 40);
        QCOMPARE(lv->selectedItems().size(), 1);
        QCOMPARE(lv->selectedItems().first()->text(0), QStringLiteral("8:25:00"));
        QVERIFY(lv->currentItem());
        QCOMPARE(lv->currentItem()->text(0), QStringLiteral("8:25:00"));
        // An equal scroll value means the reload did not reset the view.
        QCOMPARE(lv->verticalScrollBar()->value(), scroll);
        QCOMPARE(env->child<QLineEdit>("edtCycle")->text(), QStringLiteral("7"));
        QCOMPARE(env->child<QTimeEdit>("dtpTime")->time(), QTime(6, 6, 6));
    }

    void designedControls()
    {
        env->makeTab();
        QTreeWidget* lv = env->list();
        const QStringList heads = {"时间",       "歌曲铃声",           "循环次数",   "类型", "播放方式",
                                   "播放日类型", "播放日类型具体参数", "排除节假日", "分区", "音量"};
        // Widths in pixels for each column, in header order.
        const int widths[] = {80, 260, 60, 70, 60, 80, 120, 80, 100, 50};
        QCOMPARE(lv->columnCount(), 10);
        for (int c = 0; c < 10; ++c) {
            QCOMPARE(lv->headerItem()->text(c), heads.at(c));
            QCOMPARE(lv->columnWidth(c), widths[c]);
        }
        // Docked to the top under the timetable chooser, ending where the editor begins: both
        // follow the tab's width.
        env->tab->resize(767, 540);
        env->tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(env->tab.get()));
        // The list starts at y 30, right under the 30-pixel-high timetable bar, and spans the
        // tab's full 767-pixel width.
        QCOMPARE(env->child<QWidget>("timetableBar")->geometry(), QRect(0, 0, 767, 30));
        QCOMPARE(lv->geometry(), QRect(0, 30, 767, 243));
        // Rows cannot be edited in place; changes go through the editor.
        QCOMPARE(lv->editTriggers(), QAbstractItemView::NoEditTriggers);

        const QList<QPair<const char*, QString>> captions = {
            {"lbl1", "时间："},     {"lblcycle", "循环次数："}, {"lbl2", "选择该时间段歌曲铃声："},
            {"lbl9", "播放方式："}, {"lbl10", "播放日类型："},  {"lbl11", "日期："}};
        for (const auto& [name, text] : captions)
            QCOMPARE(env->child<QLabel>(name)->text(), text);
        const QList<QPair<const char*, QString>> buttons = {{"btnMusicAdd", "添加"},
                                                            {"btnMusicDel", "删除"},
                                                            {"btnMusicClear", "清空"},
                                                            {"btnSave", "保存"},
                                                            {"btn2", "删除"},
                                                            {"btnClearTime", "清空"},
                                                            {"chkRejectHoliday", "排除节假日"}};
        for (const auto& [name, text] : buttons)
            QCOMPARE(env->child<QAbstractButton>(name)->text(), text);
        QCOMPARE(env->child<QGroupBox>("grp5")->title(), QStringLiteral("播放参数"));
        QCOMPARE(env->child<QGroupBox>("grp6")->title(), QStringLiteral("周工作日设置"));
        QCOMPARE(env->child<QGroupBox>("chkgWorkDay")->title(), QStringLiteral("月份工作日设置"));
        QCOMPARE(env->child<QWidget>("btnSave")->geometry(), QRect(584, 296, 137, 41));
        // Shortened for the zones and volume row under it (its designed bottom lay out of sight).
        QCOMPARE(env->child<QWidget>("lstMusic")->geometry(), QRect(0, 328, 257, 162));
        QCOMPARE(env->child<QWidget>("nbPlayDateParams")->geometry(), QRect(8, 78, 265, 150));

        const QStringList week = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
        for (int d = 1; d <= 7; ++d) {
            auto* box = env->child<QCheckBox>(QStringLiteral("chkPlayDateWeek%1").arg(d).toLatin1());
            QCOMPARE(box->text(), week.at(d - 1));
            QVERIFY(!box->isChecked());
        }
        const QList<QCheckBox*> days =
            env->child<QGroupBox>("chkgWorkDay")->findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly);
        // Exactly 31 direct child boxes, each labelled with its own number.
        QCOMPARE(days.size(), 31);
        for (int d = 1; d <= 31; ++d)
            QCOMPARE(env->child<QCheckBox>(QStringLiteral("chkgWorkDay%1").arg(d).toLatin1())->text(),
                     QString::number(d));

        auto items = [](QComboBox* c) {
            QStringList s;
            for (int i = 0; i < c->count(); ++i)
                s << c->itemText(i);
            return s;
        };
        QCOMPARE(items(env->child<QComboBox>("cbbPlayMode")), QStringList({"顺序", "随机"}));
        QCOMPARE(items(env->child<QComboBox>("cbbPlayDate")),
                 QStringList({"每日", "每周", "每月", "指定日期", "临时一次"}));

        auto* nb = env->child<QStackedWidget>("nbPlayDateParams");
        const QStringList pages = {"PlayDateOfDay", "PlayDateOfWeek", "PlayDateOfMonth",
                                   "PlayDateOfFixedDate", "PlayDateOfTemp"};
        QCOMPARE(nb->count(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(nb->widget(i)->objectName(), pages.at(i));

        auto* cycle = env->child<QLineEdit>("edtCycle");
        QCOMPARE(cycle->text(), QStringLiteral("1"));
        // The count field holds at most two characters, which is why values such as 05 appear.
        QCOMPARE(cycle->maxLength(), 2);
    }

    void initialEditorValues()
    {
        // The clock is set to five seconds before midnight.
        env->clock.set(QDateTime(QDate(2024, 5, 6), QTime(23, 59, 55)));
        env->makeTab();
        // The time editor starts ten seconds after the clock, wrapping past midnight to 0:00:05,
        // while the date editor keeps the clock's own date.
        QCOMPARE(env->child<QTimeEdit>("dtpTime")->time(), QTime(0, 0, 5));
        QCOMPARE(env->child<QComboBox>("cbbPlayMode")->currentText(), QStringLiteral("顺序"));
        QCOMPARE(env->child<QComboBox>("cbbPlayDate")->currentText(), QStringLiteral("每日"));
        QCOMPARE(env->child<QStackedWidget>("nbPlayDateParams")->currentWidget()->objectName(),
                 QStringLiteral("PlayDateOfDay"));
        QCOMPARE(env->child<QDateEdit>("dtpPlayDateFixedDate")->date(), QDate(2024, 5, 6));
        QCOMPARE(env->tab->selMusicType(), 1);
        QVERIFY(!env->child<QCheckBox>("chkRejectHoliday")->isChecked());
    }

    void playDateChangeShowsItsPage()
    {
        env->makeTab();
        auto* cbb = env->child<QComboBox>("cbbPlayDate");
        auto* nb = env->child<QStackedWidget>("nbPlayDateParams");
        // Walking the kinds from last to first shows that each page follows its combo index, not
        // just the default.
        for (int i = 4; i >= 0; --i) {
            cbb->setCurrentIndex(i);
            QCOMPARE(nb->currentIndex(), i);
        }
    }

    void columns_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QStringList>("expected"); // columns 2 to 8; the zones and volume follow

        // The weekend is the last two characters of the weekly mask, so the row shows the last two
        // day names.
        QTest::newRow("weekly weekend, two files")
            << "1,0,{a},{b}"
            << "1,1,1,1,0000011,"
            << QStringList{"a.mp3,b.wav", "1", "音频文件", "顺序", "每周", "周六周日", "否"};
        // Exempt comes from the second flag of the time value, and a monthly mask with its first
        // and last characters set is shown as two day numbers.
        QTest::newRow("monthly 1st and 31st, random, exempt")
            << "1,1,{b}"
            << "2,1,2,2,1000000000000000000000000000001,"
            << QStringList{"b.wav", "2", "音频文件", "随机", "每月", "1日31日", "是"};
        QTest::newRow("fixed date") << "1,0,{a}"
                                    << "1,1,1,3,2024-05-01,"
                                    << QStringList{"a.mp3",    "1",          "音频文件", "顺序",
                                                   "指定日期", "2024-05-01", "否"};
        QTest::newRow("temporary") << "1,0,{a}"
                                   << "1,1,1,4,,"
                                   << QStringList{"a.mp3", "1", "音频文件", "顺序", "临时", "", "否"};
        QTest::newRow("daily, repeat 05")
            << "1,0,{a}"
            << "05,1,1,0,," << QStringList{"a.mp3", "05", "音频文件", "顺序", "每日", "", "否"};
        QTest::newRow("folder shows its own name")
            << "1,0,{bells}"
            << "1,2,2,0,," << QStringList{"Bells", "1", "目录", "随机", "每日", "", "否"};
        // 77 is not a library number in this test, so its slot between the two names is left empty
        // and both commas stay.
        QTest::newRow("missing number gives an empty name")
            << "1,0,{a},77,{b}"
            << "1,1,1,0,," << QStringList{"a.mp3,,b.wav", "1", "音频文件", "顺序", "每日", "", "否"};
        // A folder number missing from the library shows an empty name, while the type column
        // still shows folder.
        QTest::newRow("missing folder number")
            << "1,0,77"
            << "1,2,1,0,," << QStringList{"", "1", "目录", "顺序", "每日", "", "否"};
        // A type field that is not a number leaves the type column empty, while the track is still
        // named.
        QTest::newRow("type not a number shows files")
            << "1,0,{a}"
            << "1,x,1,0,," << QStringList{"a.mp3", "1", "", "顺序", "每日", "", "否"};
    }
    void columns()
    {
        QFETCH(QString, time);
        QFETCH(QString, params);
        QFETCH(QStringList, expected);
        time.replace(QStringLiteral("{a}"), a).replace(QStringLiteral("{b}"), b);
        time.replace(QStringLiteral("{bells}"), bells);
        env->storeEntry(QStringLiteral("8:05:00"), time, params);
        env->makeTab();
        QCOMPARE(env->list()->topLevelItemCount(), 1);
        // No zones or volume stored: every zone, at full volume.
        const QStringList everywhere{"全部", "100"};
        QCOMPARE(env->rowTexts(0), QStringList{"8:05:00"} + expected + everywhere);
        QCOMPARE(env->list()->topLevelItem(0)->checkState(0), Qt::Checked);
    }

    void entryWithoutParamsShowsTimeAndTickOnly()
    {
        // A null params string stores only the Time key. The leading 0 of the time value leaves
        // the row unticked.
        env->storeEntry(QStringLiteral("9:00:00"), QStringLiteral("0,1,") + a, QString());
        env->makeTab();
        // Without params every column but the time is empty, zones and volume included.
        QCOMPARE(env->rowTexts(0), QStringList({"9:00:00", "", "", "", "", "", "", "", "", ""}));
        QCOMPARE(env->list()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    }

    void rowsInFileOrderAndReloadReplaces()
    {
        env->storeEntry(QStringLiteral("14:30:00"), "1,0," + a, QStringLiteral("1,1,1,0,,"));
        env->storeEntry(QStringLiteral("8:00:00"), "1,0," + a, QStringLiteral("1,1,1,0,,"));
        env->storeEntry(QStringLiteral("10:00:00"), "1,0," + a, QStringLiteral("1,1,1,0,,"));
        env->makeTab();
        // Rows keep the file's key order, not time order, and reloading replaces the rows instead
        // of appending to them.
        const QStringList order = {"14:30:00", "8:00:00", "10:00:00"};
        QCOMPARE(env->captions(), order);
        env->tab->loadTimeList();
        QCOMPARE(env->captions(), order);
    }

    void sectionNamesIgnoreCase()
    {
        // Section names written in other letter cases are still found when the list is built.
        QVERIFY(ini::writeString(env->file(), "TIME", "8:00:00", "1,0," + a));
        QVERIFY(ini::writeString(env->file(), "timeparams", "8:00:00", "3,1,1,0,,"));
        env->makeTab();
        QCOMPARE(env->rowTexts(0).mid(0, 3), QStringList({"8:00:00", "a.mp3", "3"}));
    }

    void rowColours()
    {
        env->storeEntry(QStringLiteral("8:00:00"), "1,0," + a, QStringLiteral("1,1,1,0,,"));
        env->storeEntry(QStringLiteral("9:00:00"), "0,0," + a, QStringLiteral("1,1,1,0,,"));
        env->storeEntry(QStringLiteral("10:00:00"), "1,0," + a, QStringLiteral("1,1,1,0,,"));
        env->makeTab();
        // Enabled rows are white, disabled rows grey, and the playing row is green only when it is
        // enabled.
        const QColor white(255, 255, 255), grey(128, 128, 128), green(0, 128, 0);
        QCOMPARE(background(env->row("8:00:00")), white);
        QCOMPARE(background(env->row("9:00:00")), grey);

        // Setting the playing time recolours rows at once without a reload, and the previous
        // playing row goes back to white.
        env->scheduler.setPlayingTime(QStringLiteral("8:00:00"));
        QCOMPARE(background(env->row("8:00:00")), green);
        QCOMPARE(background(env->row("10:00:00")), white);

        // A disabled entry that plays stays grey.
        env->scheduler.setPlayingTime(QStringLiteral("9:00:00"));
        QCOMPARE(background(env->row("9:00:00")), grey);
        QCOMPARE(background(env->row("8:00:00")), white);

        // Unticking the playing row turns it grey at once; ticking it back, green again.
        env->scheduler.setPlayingTime(QStringLiteral("10:00:00"));
        QCOMPARE(background(env->row("10:00:00")), green);
        env->row("10:00:00")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(background(env->row("10:00:00")), grey);
        env->row("10:00:00")->setCheckState(0, Qt::Checked);
        QCOMPARE(background(env->row("10:00:00")), green);

        // An empty playing time clears the green.
        env->scheduler.setPlayingTime(QString());
        QCOMPARE(background(env->row("10:00:00")), white);
    }

    void playingRowGreenAfterReload()
    {
        env->storeEntry(QStringLiteral("8:00:00"), "1,0," + a, QStringLiteral("1,1,1,0,,"));
        env->makeTab();
        env->scheduler.setPlayingTime(QStringLiteral("8:00:00"));
        // The reload colours the row from the scheduler's playing time, so the row stays green.
        env->tab->loadTimeList();
        QCOMPARE(background(env->row("8:00:00")), QColor(0, 128, 0));
    }

    void finishedTemporaryEntryLeavesTheList()
    {
        env->storeEntry(QStringLiteral("8:00:00"), "1,0," + a, QStringLiteral("1,1,1,4,,"));
        env->storeEntry(QStringLiteral("9:00:00"), "1,0," + a, QStringLiteral("1,1,1,0,,"));
        env->makeTab();
        // The signal removes the row with that key. A second signal for the same key finds no row
        // and changes nothing.
        Q_EMIT env->scheduler.temporaryEntryFinished(QStringLiteral("8:00:00"));
        QCOMPARE(env->captions(), QStringList({"9:00:00"}));
        // An unknown key (the row was deleted meanwhile) changes nothing.
        Q_EMIT env->scheduler.temporaryEntryFinished(QStringLiteral("8:00:00"));
        QCOMPARE(env->captions(), QStringList({"9:00:00"}));
    }

    void missingFileGivesEmptyList()
    {
        // With no schedule file, the list is simply empty.
        QFile::remove(env->file());
        env->makeTab();
        QCOMPARE(env->list()->topLevelItemCount(), 0);
    }
};

QTEST_MAIN(TestScheduleTabList)
#include "tst_scheduletab_list.moc"
