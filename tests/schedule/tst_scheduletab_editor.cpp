// The schedule editor: picking tracks, the save checks, the stored values, switching, deleting
// and clearing entries, and what happens when the file cannot be written.
#include "tests/schedule/tst_scheduletab_fixture.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"

#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionViewItem>

using namespace lq;
using namespace lq::test;
using Kind = ScriptedPrompter::Kind;

// Registers the prompt kind as a metatype so saveRefused can carry it in a QTest data column and
// read it back with QFETCH.
Q_DECLARE_METATYPE(lq::test::ScriptedPrompter::Kind)

namespace {
// Expected warning when a pick would put files and a folder in the same entry; mixingRefused
// expects it both for a folder after files and for files after a folder.
const QString kMixed =
    QStringLiteral("不能在同一时段添加同时添加音频文件和目录，如要更改类型，请先清空之前的数据。");
// Expected warning when a pick would leave more than one folder in the entry, whether the folders
// are added one after another or together.
const QString kTwoFolders = QStringLiteral("不能在同一时段添加多个目录。");
} // namespace

class TestScheduleTabEditor : public QObject
{
    Q_OBJECT

private:
    // Rebuilt in init and dropped in cleanup, so every test starts from a fresh temporary folder,
    // file and tab.
    std::unique_ptr<ScheduleTabEnv> env;
    // Library numbers of the four items init adds. Tests build picker lines as number=name and
    // expected stored values from them, so no test depends on what the numbers are.
    QString a, b, bells, chimes;

    QString fileLine(const char* section, const QString& key) const
    {
        return ini::readString(env->file(), QString::fromLatin1(section), key, QStringLiteral("<none>"));
    }
    // Texts of the visible pick list, top to bottom, for comparing with what the tab keeps in
    // selMusic.
    QStringList picked() const
    {
        QStringList lines;
        auto* lst = env->child<QListWidget>("lstMusic");
        for (int i = 0; i < lst->count(); ++i)
            lines << lst->item(i)->text();
        return lines;
    }
    // Queues one confirmed pick of audio files (type 1) and presses Add, so the fake picker
    // returns exactly these lines.
    void addFiles(const QStringList& lines)
    {
        env->picker.results << FakeTrackPicker::confirmed(1, lines);
        env->click("btnMusicAdd");
    }
    void setTime(const QTime& t) { env->child<QTimeEdit>("dtpTime")->setTime(t); }
    void setKind(int kind) { env->child<QComboBox>("cbbPlayDate")->setCurrentIndex(kind); }
    QCheckBox* weekBox(int d) const
    {
        // Week boxes are numbered 1 to 7. storedValues ticks 1 to 5 and expects the mask 1111100,
        // so box 1 is the first character of the weekly mask.
        return env->child<QCheckBox>(QStringLiteral("chkPlayDateWeek%1").arg(d).toLatin1());
    }
    QCheckBox* dayBox(int d) const
    {
        // Month boxes are numbered 1 to 31. Ticking 1 and 31 gives a 31-character mask with only
        // its first and last characters set.
        return env->child<QCheckBox>(QStringLiteral("chkgWorkDay%1").arg(d).toLatin1());
    }
    // Whole-file snapshot, used to prove that refused or failed actions leave the file unchanged
    // byte for byte.
    QByteArray fileBytes() const { return lq::test::fileBytes(env->file()); }

private Q_SLOTS:
    void init()
    {
        // The library is filled before makeTab, so the tab reads these items on its first load.
        env = std::make_unique<ScheduleTabEnv>();
        QVERIFY(env->dir.isValid());
        env->library.addFiles({QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b.wav")});
        env->library.addFolder(QStringLiteral("/music/Bells/"));
        env->library.addFolder(QStringLiteral("/music/Chimes/"));
        a = env->numberOf(QStringLiteral("/music/a.mp3"));
        b = env->numberOf(QStringLiteral("/music/b.wav"));
        bells = env->numberOf(QStringLiteral("/music/Bells/"));
        chimes = env->numberOf(QStringLiteral("/music/Chimes/"));
        env->makeTab();
    }
    void cleanup() { env.reset(); }

    // ---- picking tracks ----

    void addFilesThenMore()
    {
        // The second pick is appended after the first rather than replacing it, and the same track
        // may appear twice. The picker opens on files both times.
        addFiles({a + "=a.mp3"});
        addFiles({b + "=b.wav", a + "=a.mp3"});
        QCOMPARE(picked(), QStringList({a + "=a.mp3", b + "=b.wav", a + "=a.mp3"}));
        QCOMPARE(env->tab->selMusic().lines(), picked());
        QCOMPARE(env->tab->selMusicType(), 1);
        QCOMPARE(env->picker.askedTypes, QList<int>({1, 1}));
        QVERIFY(env->prompter.shown.isEmpty());
    }

    void mixingRefused_data()
    {
        QTest::addColumn<int>("firstType");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<int>("secondType");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("askedSecond"); // the list the picker opened with the second time

        // The last column is the list the picker opened on. An empty list opens on files (1); a
        // list that already holds a folder opens on folders (2).
        QTest::newRow("folder after files")
            << 1 << QStringList{"1=a.mp3"} << 2 << QStringList{"3=Bells"} << kMixed << 1;
        QTest::newRow("files after folder")
            << 2 << QStringList{"3=Bells"} << 1 << QStringList{"1=a.mp3"} << kMixed << 2;
        QTest::newRow("second folder")
            << 2 << QStringList{"3=Bells"} << 2 << QStringList{"4=Chimes"} << kTwoFolders << 2;
        // firstType 0 means nothing is picked first. The kind then stays at the default 1, and the
        // refused two-folder pick leaves the list empty.
        QTest::newRow("two folders at once")
            << 0 << QStringList{} << 2 << QStringList{"3=Bells", "4=Chimes"} << kTwoFolders << 1;
    }
    void mixingRefused()
    {
        QFETCH(int, firstType);
        QFETCH(QStringList, first);
        QFETCH(int, secondType);
        QFETCH(QStringList, second);
        QFETCH(QString, warning);
        QFETCH(int, askedSecond);
        if (firstType != 0) {
            env->picker.results << FakeTrackPicker::confirmed(firstType, first);
            env->click("btnMusicAdd");
            QCOMPARE(picked(), first);
        }
        env->picker.results << FakeTrackPicker::confirmed(secondType, second);
        env->click("btnMusicAdd");
        // The refused pick was still asked for; this checks only which list the picker opened on.
        QCOMPARE(env->picker.askedTypes.last(), askedSecond);
        QCOMPARE(env->prompter.shown.size(), 1);
        QVERIFY(env->prompter.lastIs(Kind::Warning, warning));
        // After a refusal, the visible list and selMusic both keep the first pick, and exactly one
        // warning has been shown.
        QCOMPARE(picked(), first);
        QCOMPARE(env->tab->selMusic().lines(), first);
        QCOMPARE(env->tab->selMusicType(), firstType == 0 ? 1 : firstType);
    }

    void oneFolderIntoEmptyListThenOpensFolders()
    {
        env->picker.results << FakeTrackPicker::confirmed(2, {bells + "=Bells"});
        env->click("btnMusicAdd");
        QCOMPARE(picked(), QStringList({bells + "=Bells"}));
        QCOMPARE(env->tab->selMusicType(), 2);
        // The queue is empty, so this pick is cancelled. It only records that a list holding a
        // folder opens the picker on folders.
        env->click("btnMusicAdd"); // cancelled
        QCOMPARE(env->picker.askedTypes, QList<int>({1, 2}));
        QVERIFY(env->prompter.shown.isEmpty());
    }

    void cancelledPickChangesNothing()
    {
        addFiles({a + "=a.mp3"});
        env->click("btnMusicAdd"); // empty queue: cancelled
        QCOMPARE(picked(), QStringList({a + "=a.mp3"}));
        QVERIFY(env->prompter.shown.isEmpty());
    }

    void folderAllowedAfterClearingFiles()
    {
        addFiles({a + "=a.mp3"});
        env->click("btnMusicClear");
        QVERIFY(picked().isEmpty());
        QVERIFY(env->tab->selMusic().isEmpty());
        QCOMPARE(env->tab->selMusicType(), 1); // the kind stays until the next addition
        // Clearing empties the list, so the folder is accepted even though the kept kind still
        // says files.
        env->picker.results << FakeTrackPicker::confirmed(2, {bells + "=Bells"});
        env->click("btnMusicAdd");
        QVERIFY(env->prompter.shown.isEmpty());
        QCOMPARE(picked(), QStringList({bells + "=Bells"}));
        QCOMPARE(env->tab->selMusicType(), 2);
    }

    void removePickedTrack()
    {
        // Nothing is selected yet, so Delete only shows the hint and changes nothing.
        env->click("btnMusicDel");
        QVERIFY(env->prompter.lastIs(Kind::MainInfo, QStringLiteral("请选择要删除的歌曲铃声！")));

        addFiles({a + "=a.mp3", b + "=b.wav", a + "=a.mp3"});
        auto* lst = env->child<QListWidget>("lstMusic");
        // Row 2 is the second copy of a.mp3; the view drops exactly that row.
        lst->setCurrentRow(2);
        env->click("btnMusicDel");
        QCOMPARE(picked(), QStringList({a + "=a.mp3", b + "=b.wav"}));
        // The first equal line of the picked list goes; both lists stay alike here.
        QCOMPARE(env->tab->selMusic().lines(), QStringList({b + "=b.wav", a + "=a.mp3"}));
        // Only the earlier hint has been shown, because a removal with a row chosen asks nothing.
        QCOMPARE(env->prompter.shown.size(), 1);
    }

    // ---- saving ----

    void saveRefused_data()
    {
        QTest::addColumn<QString>("cycle");
        QTest::addColumn<bool>("withTracks");
        QTest::addColumn<int>("kind");
        QTest::addColumn<Kind>("promptKind");
        QTest::addColumn<QString>("text");

        // Rows follow the order in which the checks fire. An empty count is reported even with no
        // tracks, and the count must be plain digits, so a leading space or a minus sign is
        // refused.
        QTest::newRow("empty count") << "" << false << 1 << Kind::MainInfo << "循环次数不能为空";
        QTest::newRow("count 1a") << "1a" << false << 1 << Kind::MainInfo << "循环次数必须为数字";
        QTest::newRow("count with space") << " 1" << true << 0 << Kind::MainInfo << "循环次数必须为数字";
        QTest::newRow("count -1") << "-1" << true << 0 << Kind::MainInfo << "循环次数必须为数字";
        // A valid count with no tracks is refused before the day check, although this row chooses
        // weekly with no day ticked.
        QTest::newRow("no tracks") << "1" << false << 1 << Kind::MainInfo << "歌曲铃声不能为空";
        // Weekly and monthly entries with tracks but no ticked box are refused as warnings, not as
        // info prompts.
        QTest::newRow("weekly without a day")
            << "1" << true << 1 << Kind::Warning << "请至少选择一个周工作日";
        QTest::newRow("monthly without a day")
            << "1" << true << 2 << Kind::Warning << "请至少选择一个月工作日";
    }
    void saveRefused()
    {
        QFETCH(QString, cycle);
        QFETCH(bool, withTracks);
        QFETCH(int, kind);
        QFETCH(Kind, promptKind);
        QFETCH(QString, text);
        if (withTracks)
            addFiles({a + "=a.mp3"});
        env->child<QLineEdit>("edtCycle")->setText(cycle);
        setKind(kind);
        setTime(QTime(8, 0, 0));
        // The snapshot is taken after the editor is filled but before Save, so any write by the
        // refused save would show.
        const QByteArray before = fileBytes();
        env->click("btnSave");
        QCOMPARE(env->prompter.shown.size(), 1);
        QCOMPARE(env->prompter.shown.last().kind, promptKind);
        QCOMPARE(env->prompter.shown.last().text, text);
        // A refused save writes nothing, adds no row and leaves the scheduler's list empty.
        QCOMPARE(fileBytes(), before);
        QCOMPARE(env->list()->topLevelItemCount(), 0);
        QVERIFY(env->scheduler.timeList().isEmpty());
    }

    void storedValues_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("cycle");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("exempt");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("time"); // {a} {b} {bells} replaced
        QTest::addColumn<QString>("params");
        QTest::addColumn<QStringList>("row"); // columns 2 to 8

        // The time value is the enabled flag, the exempt flag, then the library numbers. The
        // params are count, type, mode plus one, kind, the kind's detail and an empty last field;
        // random mode 1 is stored as 2.
        QTest::newRow("daily") << 0 << "1" << 0 << false << false << "1,0,{a},{b}"
                               << "1,1,1,0,,"
                               << QStringList{"a.mp3,b.wav", "1", "音频文件", "顺序", "每日", "", "否"};
        QTest::newRow("weekly Mon-Fri")
            << 1 << "1" << 0 << false << false << "1,0,{a},{b}"
            << "1,1,1,1,1111100,"
            << QStringList{"a.mp3,b.wav", "1", "音频文件", "顺序", "每周", "周一周二周三周四周五", "否"};
        QTest::newRow("monthly 1st and 31st, random")
            << 2 << "2" << 1 << false << false << "1,0,{a},{b}"
            << "2,1,2,2,1000000000000000000000000000001,"
            << QStringList{"a.mp3,b.wav", "2", "音频文件", "随机", "每月", "1日31日", "否"};
        // The count keeps its leading zero in both the file and the row, and ticking exempt sets
        // the second flag of the time value.
        QTest::newRow("fixed date, exempt")
            << 3 << "05" << 0 << true << false << "1,1,{a},{b}"
            << "05,1,1,3,2024-05-01,"
            << QStringList{"a.mp3,b.wav", "05", "音频文件", "顺序", "指定日期", "2024-05-01", "是"};
        // A count of 0 is accepted. A folder is stored as type 2, and its row shows the folder's
        // name.
        QTest::newRow("temporary folder")
            << 4 << "0" << 1 << false << true << "1,0,{bells}"
            << "0,2,2,4,," << QStringList{"Bells", "0", "目录", "随机", "临时", "", "否"};
    }
    void storedValues()
    {
        QFETCH(int, kind);
        QFETCH(QString, cycle);
        QFETCH(int, mode);
        QFETCH(bool, exempt);
        QFETCH(bool, folder);
        QFETCH(QString, time);
        QFETCH(QString, params);
        QFETCH(QStringList, row);
        // The numbers are only known after init, so the placeholders are filled in here.
        time.replace("{a}", a).replace("{b}", b).replace("{bells}", bells);

        if (folder) {
            env->picker.results << FakeTrackPicker::confirmed(2, {bells + "=Bells"});
            env->click("btnMusicAdd");
        } else {
            addFiles({a + "=a.mp3", b + "=b.wav"});
        }
        env->child<QLineEdit>("edtCycle")->setText(cycle);
        env->child<QComboBox>("cbbPlayMode")->setCurrentIndex(mode);
        env->child<QCheckBox>("chkRejectHoliday")->setChecked(exempt);
        // Boxes of the other kinds are ticked too: only the chosen kind's count.
        for (int d = 1; d <= 5; ++d)
            weekBox(d)->setChecked(true);
        dayBox(1)->setChecked(true);
        dayBox(31)->setChecked(true);
        // The fixed date is set for every row but is stored only when the fixed-date kind is
        // chosen.
        env->child<QDateEdit>("dtpPlayDateFixedDate")->setDate(QDate(2024, 5, 1));
        setKind(kind);
        // 8:05 is saved under the key 8:05:00, with no leading hour zero.
        setTime(QTime(8, 5, 0));

        env->click("btnSave");
        // On failure the message shows the last prompt's text, so an unexpected refusal names its
        // reason.
        QVERIFY2(env->prompter.shown.isEmpty(),
                 qPrintable(env->prompter.shown.isEmpty() ? QString() : env->prompter.shown.last().text));
        QCOMPARE(fileLine("Time", "8:05:00"), time);
        QCOMPARE(fileLine("TimeParams", "8:05:00"), params);
        QCOMPARE(env->list()->topLevelItemCount(), 1);
        // The editor sets no zones or volume, so the row ends with every zone at full volume.
        const QStringList everywhere{"全部", "100"};
        QCOMPARE(env->rowTexts(0), QStringList{"8:05:00"} + row + everywhere);
        // A newly saved entry is enabled, so its row is ticked.
        QCOMPARE(env->list()->topLevelItem(0)->checkState(0), Qt::Checked);
        // The due check sees the new entry at once.
        QCOMPARE(env->scheduler.timeList().value("8:05:00"), time);

        // The view built from the file at the next start shows the same row.
        env->tab->loadTimeList();
        QCOMPARE(env->rowTexts(0), QStringList{"8:05:00"} + row + everywhere);
    }

    void keyHasNoLeadingHourZero()
    {
        addFiles({a + "=a.mp3"});
        setTime(QTime(14, 30, 0));
        env->click("btnSave");
        setTime(QTime(8, 0, 9));
        env->click("btnSave");
        // Rows follow save order, not time order, and the file's section lists its keys in the
        // same order.
        QCOMPARE(env->captions(), QStringList({"14:30:00", "8:00:09"}));
        QCOMPARE(ini::readSection(env->file(), "Time"), QStringList({"14:30:00", "8:00:09"}));
    }

    void sameTimeTwiceIsOneRowInPlace()
    {
        addFiles({a + "=a.mp3"});
        setTime(QTime(7, 0, 0));
        env->click("btnSave");
        setTime(QTime(8, 0, 0));
        env->click("btnSave");
        setTime(QTime(9, 0, 0));
        env->click("btnSave");
        env->row("8:00:00")->setCheckState(0, Qt::Unchecked); // switched off meanwhile

        env->click("btnMusicClear");
        addFiles({b + "=b.wav"});
        env->child<QLineEdit>("edtCycle")->setText("3");
        setTime(QTime(8, 0, 0));
        // Saving at a time that is already listed replaces that entry rather than adding one.
        env->click("btnSave");

        QVERIFY(env->prompter.shown.isEmpty());
        QCOMPARE(env->captions(), QStringList({"7:00:00", "8:00:00", "9:00:00"}));
        // The replaced row stays second, between 7:00 and 9:00, and shows the new track and count.
        QCOMPARE(env->rowTexts(1).mid(0, 3), QStringList({"8:00:00", "b.wav", "3"}));
        // Saving ticks the row again although it had been unticked, and the file's enabled flag is
        // back to 1.
        QCOMPARE(env->row("8:00:00")->checkState(0), Qt::Checked);
        QCOMPARE(fileLine("Time", "8:00:00"), "1,0," + b);
        QCOMPARE(fileLine("TimeParams", "8:00:00"), QStringLiteral("3,1,1,0,,"));
        // The file still has three keys, so the old 8:00:00 value was overwritten, not duplicated.
        QCOMPARE(ini::readSection(env->file(), "Time").size(), 3);
        QCOMPARE(env->scheduler.timeList().value("8:00:00"), "1,0," + b);
    }

    // ---- switching ----

    void switchIsStoredAndSeenAtOnce()
    {
        // Written straight into the file, then loaded by both the scheduler and the tab, as on a
        // fresh start.
        env->storeEntry("8:00:00", "1,0," + a + "," + b, "1,1,1,0,,");
        env->storeEntry("9:00:00", "1,1," + a, "1,1,1,0,,");
        env->scheduler.reloadTimeList();
        env->tab->loadTimeList();

        env->row("8:00:00")->setCheckState(0, Qt::Unchecked);
        // Unticking rewrites only the first flag of this key's time value. The rest of the value
        // and the 9:00:00 entry stay as they were.
        QCOMPARE(fileLine("Time", "8:00:00"), "0,0," + a + "," + b);
        // The scheduler's in-memory list follows at once, without a reload.
        QCOMPARE(env->scheduler.timeList().value("8:00:00"), "0,0," + a + "," + b);
        QCOMPARE(fileLine("Time", "9:00:00"), "1,1," + a);

        env->row("8:00:00")->setCheckState(0, Qt::Checked);
        QCOMPARE(fileLine("Time", "8:00:00"), "1,0," + a + "," + b);
        QCOMPARE(env->scheduler.timeList().value("8:00:00"), "1,0," + a + "," + b);
        QVERIFY(env->prompter.shown.isEmpty());
    }

    void switchWithTheMouse()
    {
        env->storeEntry("8:00:00", "1,0," + a, "1,1,1,0,,");
        env->tab->loadTimeList();
        // The tab must be shown at a real size so that the row has a visible rectangle to click.
        env->tab->resize(767, 540);
        env->tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(env->tab.get()));

        QTreeWidget* lv = env->list();
        QTreeWidgetItem* item = env->row("8:00:00");
        // The check box's position comes from the style for a view item in column 0, so the click
        // lands on the indicator whatever the style draws.
        QStyleOptionViewItem opt;
        opt.initFrom(lv);
        opt.rect = lv->visualItemRect(item);
        opt.rect.setWidth(lv->columnWidth(0));
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        opt.text = item->text(0);
        const QRect check = lv->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, lv);
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, check.center());
        // QTRY waits up to two seconds in case the click is handled through queued events.
        QTRY_COMPARE_WITH_TIMEOUT(item->checkState(0), Qt::Unchecked, 2000);
        QCOMPARE(fileLine("Time", "8:00:00"), "0,0," + a);
        QCOMPARE(env->scheduler.timeList().value("8:00:00"), "0,0," + a);
    }

    void switchWithTheKeyboard()
    {
        env->storeEntry("8:00:00", "1,0," + a, "1,1,1,0,,");
        env->storeEntry("9:00:00", "1,0," + b, "1,1,1,0,,");
        env->tab->loadTimeList();
        env->tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(env->tab.get()));
        QTreeWidget* lv = env->list();
        lv->setFocus();
        // Space toggles only the current row; the 8:00:00 entry keeps its value.
        lv->setCurrentItem(env->row("9:00:00"));
        QTest::keyClick(lv, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(env->row("9:00:00")->checkState(0), Qt::Unchecked, 2000);
        QCOMPARE(fileLine("Time", "9:00:00"), "0,0," + b);
        QCOMPARE(env->scheduler.timeList().value("9:00:00"), "0,0," + b);
        QCOMPARE(fileLine("Time", "8:00:00"), "1,0," + a);
        // An unticked row turns grey as soon as it is switched.
        QCOMPARE(env->row("9:00:00")->background(0).color(), QColor(128, 128, 128));
    }

    void switchOfRowMissingInFileWritesNothing()
    {
        env->storeEntry("8:00:00", "1,0," + a, "1,1,1,0,,");
        env->tab->loadTimeList();
        // The key is removed behind the tab's back, so the row still shows but the file has no
        // such entry. Unticking must not write the key back.
        QVERIFY(ini::deleteKey(env->file(), "Time", "8:00:00"));
        const QByteArray before = fileBytes();
        env->row("8:00:00")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(fileBytes(), before);
    }

    // ---- deleting and clearing ----

    void deleteEntry()
    {
        env->storeEntry("8:00:00", "1,0," + a, "1,1,1,0,,");
        env->storeEntry("9:00:00", "1,0," + b, "2,1,1,0,,");
        env->scheduler.reloadTimeList();
        env->tab->loadTimeList();

        // With no current row, the delete button shows an error and asks nothing.
        env->click("btn2");
        QVERIFY(env->prompter.lastIs(Kind::MainError, QStringLiteral("请选择要删除的定时时间！")));

        env->list()->setCurrentItem(env->row("8:00:00"));
        // The prompter has no queued answer, so the question counts as cancelled and nothing is
        // removed.
        env->click("btn2"); // the question is cancelled
        QVERIFY(env->prompter.lastIs(Kind::Question, QStringLiteral("确定要删除该时间段播放任务么？")));
        QCOMPARE(env->captions(), QStringList({"8:00:00", "9:00:00"}));
        QCOMPARE(fileLine("Time", "8:00:00"), "1,0," + a);

        env->prompter.answers << Prompter::Answer::Ok;
        env->click("btn2");
        QCOMPARE(env->captions(), QStringList({"9:00:00"}));
        // Deleting removes the key from both sections and from the scheduler; the other entry and
        // its params stay.
        QCOMPARE(fileLine("Time", "8:00:00"), QStringLiteral("<none>"));
        QCOMPARE(fileLine("TimeParams", "8:00:00"), QStringLiteral("<none>"));
        QVERIFY(!env->scheduler.timeList().contains("8:00:00"));
        QCOMPARE(env->scheduler.timeList().value("9:00:00"), "1,0," + b);
        QCOMPARE(fileLine("TimeParams", "9:00:00"), QStringLiteral("2,1,1,0,,"));
    }

    void clearSchedule()
    {
        env->storeEntry("8:00:00", "1,0," + a, "1,1,1,0,,");
        env->storeEntry("9:00:00", "1,0," + b, "1,1,1,0,,");
        env->scheduler.reloadTimeList();
        env->tab->loadTimeList();

        // Cancelled the same way, with no queued answer.
        env->click("btnClearTime"); // cancelled
        QVERIFY(env->prompter.lastIs(Kind::Question, QStringLiteral("确定要清空所有播放任务么？")));
        QCOMPARE(env->list()->topLevelItemCount(), 2);
        QCOMPARE(env->scheduler.timeList().count(), 2);

        env->prompter.answers << Prompter::Answer::Ok;
        env->click("btnClearTime");
        QCOMPARE(env->list()->topLevelItemCount(), 0);
        QVERIFY(ini::readSection(env->file(), "Time").isEmpty());
        QVERIFY(ini::readSection(env->file(), "TimeParams").isEmpty());
        QVERIFY(env->scheduler.timeList().isEmpty());
        // The library in the same file stays.
        QCOMPARE(ini::readSection(env->file(), "Music").size(), 4);
    }

    // ---- writes that do not reach the disk ----

    void failedWritesAreReported()
    {
        env->storeEntry("8:00:00", "1,0," + a, "1,1,1,0,,");
        env->scheduler.reloadTimeList();
        env->tab->loadTimeList();
        // b is picked so that a save at 8:00:00 would change the row; a row still showing a.mp3
        // then proves nothing was applied.
        addFiles({b + "=b.wav"});

        // Both the file and its folder are made read-only. If a guard cannot take hold, the test
        // is skipped with the guard's reason.
        ReadOnlyGuard fileGuard(env->file());
        if (!fileGuard.active())
            QSKIP(qPrintable(fileGuard.reason()));
        ReadOnlyGuard dirGuard(env->dir.path());
        if (!dirGuard.active())
            QSKIP(qPrintable(dirGuard.reason()));
        // Confirms the lock works before the tab is tried, so a pass below cannot come from a
        // write that quietly succeeded.
        QVERIFY(!ini::writeString(env->file(), "Time", "23:00:00", "1,0,1")); // the guard holds
        const QByteArray before = fileBytes();
        // The prompt must name the file in native separators, then a newline, then whatever reason
        // the store gives.
        const QString failure = QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(env->file());
        // The file named, and on the next line the store's reason (tst_scheduletab_store).
        auto refused = [&] {
            return !env->prompter.shown.isEmpty() && env->prompter.shown.last().kind == Kind::MainError &&
                   env->prompter.shown.last().text.startsWith(failure + u'\n');
        };

        // Save: a new time, and the time the list already shows.
        setTime(QTime(9, 0, 0));
        env->click("btnSave");
        QVERIFY(refused());
        // The failed save of a new time adds no row.
        QCOMPARE(env->captions(), QStringList({"8:00:00"}));
        setTime(QTime(8, 0, 0));
        env->click("btnSave");
        QVERIFY(refused());
        // The failed save over the existing time keeps the old track in the row.
        QCOMPARE(env->rowTexts(0).at(1), QStringLiteral("a.mp3"));

        // Switch: the tick goes back to what the file holds.
        env->prompter.shown.clear();
        // Prompts were cleared just before, so the count of one below shows that putting the tick
        // back raises no second prompt.
        env->row("8:00:00")->setCheckState(0, Qt::Unchecked);
        QVERIFY(refused());
        QCOMPARE(env->row("8:00:00")->checkState(0), Qt::Checked);
        // The row also keeps the white of an enabled entry.
        QCOMPARE(env->row("8:00:00")->background(0).color(), QColor(255, 255, 255));
        QCOMPARE(env->prompter.shown.size(), 1);

        // Delete and clear: the row stays.
        env->list()->setCurrentItem(env->row("8:00:00"));
        env->prompter.answers << Prompter::Answer::Ok;
        // Deletion and clearing are both answered Ok, so the refusal comes from the write, not
        // from the question.
        env->click("btn2");
        QVERIFY(refused());
        QCOMPARE(env->captions(), QStringList({"8:00:00"}));
        env->prompter.answers << Prompter::Answer::Ok;
        env->click("btnClearTime");
        QVERIFY(refused());
        QCOMPARE(env->captions(), QStringList({"8:00:00"}));

        // After all five failed actions the file is unchanged and the scheduler still holds the
        // original value.
        QCOMPARE(fileBytes(), before);
        QCOMPARE(env->scheduler.timeList().value("8:00:00"), "1,0," + a);
    }
};

QTEST_MAIN(TestScheduleTabEditor)
#include "tst_scheduletab_editor.moc"
