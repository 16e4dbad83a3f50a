// The library tab and the track picker, driven through their controls by object name with
// scripted prompts and file dialogs.
#include "library/core/Library.h"
#include "library/gui/LibraryTab.h"
#include "library/gui/TrackPickerDialog.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"
#include "tests/support/ScriptedPrompter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

using namespace lq;
using test::FakeFileChooser;
using test::ScriptedPrompter;

namespace {

// Section of the music list file that holds one entry per library item, keyed by its number with
// the stored path as value; put writes into it and the tests read it back with ini::readSection.
const QString kMusic = QStringLiteral("Music");

// Collects column c of every top-level row in display order, so a comparison checks both the
// values and their order; an empty tree gives an empty list.
QStringList column(const QTreeWidget* lv, int c)
{
    QStringList out;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        out << lv->topLevelItem(i)->text(c);
    return out;
}

QStringList headers(const QTreeWidget* lv)
{
    QStringList out;
    for (int i = 0; i < lv->columnCount(); ++i)
        out << lv->headerItem()->text(i);
    return out;
}

// Checks the first row whose number column equals number, as a user ticking its box would; when no
// row matches, the test is marked failed with the number in the message.
void tick(QTreeWidget* lv, const QString& number)
{
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        if (lv->topLevelItem(i)->text(0) == number) {
            lv->topLevelItem(i)->setCheckState(0, Qt::Checked);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no row ") + number));
}

} // namespace

// Each test gets a fresh program folder from init and builds its own tab or picker over it, so ini
// files written by one test are never seen by the next.
class TestLibraryGui : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    ProgramFolder m_folder;

    // Writes the entry straight into the encrypted music list file without going through Library;
    // tests call it before building a Tab or picker so the loaded state includes it.
    void put(const QString& number, const QString& path)
    {
        ini::writeEncryptedString(m_folder.timeMusicList(), kMusic, number, path);
    }
    // Creates a file under <tmp>/media and returns its path; every such file lands in that one
    // folder, which addFilesAndFolderThroughTheMenu then adds as a directory. A failure to create
    // it aborts the whole run.
    QString existingFile(const QString& name)
    {
        const QString path = m_tmp.path() + QStringLiteral("/media/") + name;
        if (!test::writeFileBytes(path))
            qFatal("cannot create %s", qPrintable(path));
        return path;
    }

    // Bundles a library tab with the library and fakes it works on. Declaration order matters:
    // library, prompter and chooser are built before tab, which is handed them in its constructor,
    // and are destroyed after it. load runs in the body, once the tab already exists.
    struct Tab
    {
        Library library;
        ScriptedPrompter prompter;
        FakeFileChooser chooser;
        LibraryTab tab;
        explicit Tab(const ProgramFolder& folder) : library(folder), tab(library, prompter, chooser)
        {
            library.load();
        }
        // Controls are found by the object names the tab gives them, the same names tabDesign
        // checks.
        QTreeWidget* lv() { return tab.findChild<QTreeWidget*>("lvMusic"); }
        void press(const char* name) { tab.findChild<QPushButton*>(name)->click(); }
        void trigger(const char* name) { tab.findChild<QAction*>(name)->trigger(); }
    };

private Q_SLOTS:
    // Runs before every test. The counter gives each test its own prog<n> directory inside the one
    // temporary directory kept for the whole run, e.g. prog1, then prog2, so no ini file carries
    // over.
    void init()
    {
        QVERIFY(m_tmp.isValid());
        static int serial = 0;
        const QString dir = m_tmp.path() + QStringLiteral("/prog") + QString::number(++serial);
        QVERIFY(QDir().mkpath(dir));
        m_folder = ProgramFolder(dir);
    }

    void tabDesign()
    {
        Tab t(m_folder);
        // A fixed size is needed because the list's expected geometry (759×417) follows from it;
        // show is needed so isVisible reports the real state of each control.
        t.tab.resize(759, 515);
        t.tab.show();
        QTreeWidget* lv = t.lv();
        QVERIFY(lv);
        QCOMPARE(headers(lv), (QStringList{"编号", "文件名", "状态", "类型"}));
        QCOMPARE(lv->header()->sectionSize(0), 50);
        QCOMPARE(lv->header()->sectionSize(1), 220);
        QCOMPARE(lv->header()->sectionSize(2), 200);
        QCOMPARE(lv->header()->sectionSize(3), 80);
        QCOMPARE(lv->geometry(), QRect(0, 0, 759, 417));
        QCOMPARE(lv->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(lv->editTriggers(), QAbstractItemView::NoEditTriggers);

        // Expected object name, caption, geometry and visibility per button; the password button
        // and its check box exist but stay hidden.
        const struct
        {
            const char* name;
            const char* text;
            QRect place;
            bool visible;
        } buttons[] = {
            {"btnAddMusic", "增加", {32, 432, 73, 25}, true},
            {"btnDelMusic", "删除", {120, 432, 75, 25}, true},
            {"btnClearMusic", "清空所有", {208, 432, 75, 25}, true},
            {"btn1", "清空异常文件", {296, 432, 89, 25}, true},
            {"btnSetLibPassword", "设置音频库密码", {400, 432, 105, 25}, false},
        };
        for (const auto& b : buttons) {
            auto* w = t.tab.findChild<QPushButton*>(b.name);
            QVERIFY2(w, b.name);
            QCOMPARE(w->text(), QString::fromUtf8(b.text));
            QCOMPARE(w->geometry(), b.place);
            QCOMPARE(w->isVisible(), b.visible);
        }
        auto* chk = t.tab.findChild<QCheckBox*>("chkLibNeedPassword");
        QVERIFY(chk);
        QCOMPARE(chk->text(), QStringLiteral("进入音频库是否需要密码"));
        QVERIFY(!chk->isVisible());
        QCOMPARE(chk->geometry(), QRect(512, 436, 161, 17));

        auto* menu = t.tab.findChild<QMenu*>("pmLibAdd");
        QVERIFY(menu);
        // The add button opens pmLibAdd as its drop-down menu, whose two actions, in this order,
        // are the file and folder entries.
        QCOMPARE(t.tab.findChild<QPushButton*>("btnAddMusic")->menu(), menu);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->objectName(), QStringLiteral("miAddFile"));
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("添加文件"));
        QCOMPARE(menu->actions().at(1)->objectName(), QStringLiteral("miAddDirectory"));
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("添加文件夹"));
    }

    void addFilesAndFolderThroughTheMenu()
    {
        Tab t(m_folder);
        const QString a = existingFile("a.mp3");
        // One existing and one missing file: both are added, the missing one marked only by its
        // status text and an empty type column.
        t.chooser.nextFiles = {a, QStringLiteral("/nowhere/b.wav")};
        t.trigger("miAddFile");
        QCOMPARE(t.chooser.lastFilter, QStringLiteral("音频文件 (*.mp3 *.wav)"));
        t.chooser.nextFolder = m_tmp.path() + QStringLiteral("/media");
        t.trigger("miAddDirectory");
        QCOMPARE(t.chooser.lastTitle, QStringLiteral("请选择一个目录"));

        QTreeWidget* lv = t.lv();
        QCOMPARE(column(lv, 0), (QStringList{"1", "2", "3"}));
        QCOMPARE(column(lv, 1), (QStringList{"a.mp3", "nowhere", "media"}));
        QCOMPARE(column(lv, 2), (QStringList{"正常", "目录或音频文件不存在", "正常"}));
        QCOMPARE(column(lv, 3), (QStringList{"音频文件", "", "目录"}));
        // The folder is stored with a trailing slash appended to the chosen path, while its name
        // column shows just media.
        QCOMPARE(t.library.musicLib().value("3"), m_tmp.path() + QStringLiteral("/media/"));
        // Missing paths produce no prompt; they only change the row's status text.
        QVERIFY(t.prompter.shown.isEmpty());

        // Cancelled dialogs add nothing.
        t.chooser.nextFiles.clear();
        t.chooser.nextFolder.clear();
        t.trigger("miAddFile");
        t.trigger("miAddDirectory");
        QCOMPARE(lv->topLevelItemCount(), 3);
    }

    void missingRowsAreRed()
    {
        put("1", existingFile("here.mp3"));
        put("2", QStringLiteral("/nowhere/gone.mp3"));
        Tab t(m_folder);
        QTreeWidget* lv = t.lv();
        // Row 1 (number 2) points at a missing file and is red in all four columns; row 0 keeps
        // the default foreground, seen as a brush with no style.
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(lv->topLevelItem(1)->foreground(c).color(), QColor(255, 0, 0));
            QCOMPARE(lv->topLevelItem(0)->foreground(c).style(), Qt::NoBrush);
        }
    }

    void deleteWithoutSelectionShowsError()
    {
        put("1", QStringLiteral("/a.mp3"));
        Tab t(m_folder);
        t.press("btnDelMusic");
        QVERIFY(
            t.prompter.lastIs(ScriptedPrompter::Kind::MainError, QStringLiteral("请选择要删除的音频文件！")));
        // Exactly one error is shown, and neither the file nor the list loses the entry.
        QCOMPARE(t.prompter.shown.size(), 1);
        QCOMPARE(ini::readSection(m_folder.timeMusicList(), kMusic), QStringList{"1"});
        QCOMPARE(t.lv()->topLevelItemCount(), 1);
    }

    void deleteSelectedRow()
    {
        put("1", QStringLiteral("/a.mp3"));
        put("2", QStringLiteral("/b.mp3"));
        put("3", QStringLiteral("/c.mp3"));
        Tab t(m_folder);
        t.lv()->topLevelItem(1)->setSelected(true);
        t.press("btnDelMusic");
        QVERIFY(t.prompter.shown.isEmpty());
        // Remaining numbers are not renumbered: 1 and 3 stay as they were in the view and the
        // file, and 2 is gone from the loaded map.
        QCOMPARE(column(t.lv(), 0), (QStringList{"1", "3"}));
        QCOMPARE(ini::readSection(m_folder.timeMusicList(), kMusic), (QStringList{"1", "3"}));
        QVERIFY(!t.library.musicLib().contains("2"));
        // The library count in user.dat is rewritten after a removal: three entries minus one
        // gives 2.
        QCOMPARE(ini::readEncryptedString(m_folder.userDat(), "admin", "lib", {}), QStringLiteral("2"));
    }

    void clearAllAndClearAbnormal()
    {
        put("1", existingFile("a.mp3"));
        put("2", QStringLiteral("/nowhere/x.mp3"));
        put("3", QStringLiteral("/nowhere/y/"));
        put("4", existingFile("b.mp3"));
        Tab t(m_folder);
        // btn1 drops entries whose path is missing, both the file 2 and the folder 3 with its
        // trailing slash, and keeps the existing 1 and 4.
        t.press("btn1");
        QCOMPARE(column(t.lv(), 0), (QStringList{"1", "4"}));
        QCOMPARE(ini::readSection(m_folder.timeMusicList(), kMusic), (QStringList{"1", "4"}));
        t.press("btnClearMusic");
        QCOMPARE(t.lv()->topLevelItemCount(), 0);
        QVERIFY(ini::readSection(m_folder.timeMusicList(), kMusic).isEmpty());
        // Clearing all empties the section and writes a count of 0; neither button shows any
        // prompt.
        QCOMPARE(ini::readEncryptedString(m_folder.userDat(), "admin", "lib", {}), QStringLiteral("0"));
        QVERIFY(t.prompter.shown.isEmpty());
    }

    void additionErrorGoesToTheErrorReport()
    {
        // The display name is set application-wide and stays set for the tests that follow; the
        // report's caption must equal it.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("铃泉MP3音乐定时播放器"));
        // A key that is not an integer makes the addition fail; the error goes to a Report box,
        // and the section still holds only x1, so nothing was added.
        put("x1", QStringLiteral("/a.mp3"));
        Tab t(m_folder);
        t.chooser.nextFiles = {QStringLiteral("/b.mp3")};
        t.trigger("miAddFile");
        QCOMPARE(t.prompter.shown.size(), 1);
        QCOMPARE(t.prompter.shown.at(0).kind, ScriptedPrompter::Kind::Report);
        QCOMPARE(t.prompter.shown.at(0).caption, QStringLiteral("铃泉MP3音乐定时播放器"));
        QCOMPARE(t.prompter.shown.at(0).text, QStringLiteral("'x1' is not a valid integer value."));
        QCOMPARE(ini::readSection(m_folder.timeMusicList(), kMusic), QStringList{"x1"});
        t.chooser.nextFolder = QStringLiteral("/music");
        // Adding a folder runs into the same key and gives a second, identical report.
        t.trigger("miAddDirectory");
        QCOMPARE(t.prompter.shown.size(), 2);
        QCOMPARE(t.prompter.shown.at(1).text, QStringLiteral("'x1' is not a valid integer value."));
    }

    // A refused write names the file and says why, for an addition (TimeMusicList.ini) and for
    // the count after a removal (user.dat).
    void refusedWriteSaysWhy()
    {
        put("1", QStringLiteral("/a.mp3"));
        put("2", QStringLiteral("/b.mp3"));
        ini::writeEncryptedInteger(m_folder.userDat(), "admin", "lib", 2);
        Tab t(m_folder);
        {
            // The guard keeps the list file read-only only inside this block; where it cannot do
            // that, the test is skipped with its reason.
            test::ReadOnlyGuard guard(m_folder.timeMusicList());
            if (!guard.active())
                QSKIP(qPrintable(guard.reason()));
            t.chooser.nextFiles = {QStringLiteral("/c.mp3")};
            t.trigger("miAddFile");
            QCOMPARE(t.prompter.shown.size(), 1);
            QCOMPARE(t.prompter.shown.at(0).kind, ScriptedPrompter::Kind::Report);
            const QString text = t.prompter.shown.at(0).text;
            const QString prefix =
                QStringLiteral("Unable to write to %1: ").arg(QFileInfo(m_folder.timeMusicList()).absoluteFilePath());
            // The prefix carries the absolute file path; at least two more characters must follow
            // it, so a reason is present, and the text must include the library's last error.
            QVERIFY2(text.startsWith(prefix) && text.size() > prefix.size() + 1, qPrintable(text));
            QVERIFY2(text.contains(t.library.lastError()), qPrintable(text));
        }
        // The list file is writable again here, so only writing the count to user.dat can fail.
        test::ReadOnlyGuard guard(m_folder.userDat());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));
        t.lv()->topLevelItem(0)->setSelected(true);
        t.press("btnDelMusic");
        QCOMPARE(t.prompter.shown.size(), 2);
        const QString text = t.prompter.shown.at(1).text;
        const QString prefix = QStringLiteral("Unable to write to %1: ").arg(QFileInfo(m_folder.userDat()).absoluteFilePath());
        QVERIFY2(text.startsWith(prefix) && text.size() > prefix.size() + 1, qPrintable(text));
        // The row is still removed from the view even though the count could not be written.
        QCOMPARE(column(t.lv(), 0), QStringList{"2"});
    }

    void hiddenPasswordButtonAsksForTheDialog()
    {
        Tab t(m_folder);
        // The button is hidden (see tabDesign), yet click() still works and must emit the request
        // once.
        QSignalSpy spy(&t.tab, &LibraryTab::libPasswordRequested);
        t.press("btnSetLibPassword");
        QCOMPARE(spy.count(), 1);
    }

    // --- track picker ---

    void pickerDesign()
    {
        TrackPickerDialog dlg(m_folder);
        QCOMPARE(dlg.objectName(), QStringLiteral("frmSelMusic"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("请选择音频文件"));
        // Size is checked before show; the panel height and its placement at the bottom edge are
        // checked after show, once the layout has been applied.
        QCOMPARE(dlg.size(), QSize(419, 324));
        auto* lv = dlg.findChild<QTreeWidget*>("lvMusic");
        QVERIFY(lv);
        QCOMPARE(headers(lv), (QStringList{"编号", "文件名", "完整路径"}));
        QCOMPARE(lv->header()->sectionSize(1), 160);
        QCOMPARE(lv->header()->sectionSize(2), 200);
        dlg.show();
        QCOMPARE(dlg.findChild<QWidget*>("pnl1")->height(), 41);
        QCOMPARE(dlg.findChild<QWidget*>("pnl1")->geometry().bottom(), dlg.rect().bottom());
        QVERIFY(dlg.findChild<QWidget*>("grp1"));
        QCOMPARE(dlg.findChild<QRadioButton*>("rbFile")->text(), QStringLiteral("音频文件"));
        QCOMPARE(dlg.findChild<QRadioButton*>("rbDirectory")->text(), QStringLiteral("目录"));
        QCOMPARE(dlg.findChild<QPushButton*>("btn1")->text(), QStringLiteral("&确定"));
        QCOMPARE(dlg.findChild<QPushButton*>("btn2")->text(), QStringLiteral("取消"));
    }

    void pickerStartsWithFoldersAndNoKind()
    {
        // Backslash paths are used alongside slash paths; a trailing separator marks a folder
        // entry.
        put("1", QStringLiteral("D:\\a.mp3"));
        put("2", QStringLiteral("D:\\Music\\Bells\\"));
        put("3", QStringLiteral("/srv/b.wav"));
        TrackPickerDialog dlg(m_folder);
        QVERIFY(!dlg.findChild<QRadioButton*>("rbFile")->isChecked());
        QVERIFY(!dlg.findChild<QRadioButton*>("rbDirectory")->isChecked());
        // With no kind chosen, pickType is 0 and the list holds only folder entries, here just
        // number 2.
        QCOMPARE(dlg.pickType(), 0);
        QCOMPARE(column(dlg.findChild<QTreeWidget*>("lvMusic"), 0), QStringList{"2"});
    }

    void pickerListsEachKind()
    {
        put("1", QStringLiteral("D:\\a.mp3"));
        put("2", QStringLiteral("D:\\Music\\Bells\\"));
        put("3", QStringLiteral("/nowhere/b.wav")); // missing on disk, still offered
        put("4", QStringLiteral("/srv/音乐/"));
        TrackPickerDialog dlg(m_folder);
        auto* lv = dlg.findChild<QTreeWidget*>("lvMusic");
        // Clicking a radio button switches the kind and refills the list: files show number, last
        // path component and the path as stored, with unticked boxes.
        dlg.findChild<QRadioButton*>("rbFile")->click();
        QCOMPARE(dlg.pickType(), 1);
        QCOMPARE(column(lv, 0), (QStringList{"1", "3"}));
        QCOMPARE(column(lv, 1), (QStringList{"a.mp3", "b.wav"}));
        QCOMPARE(column(lv, 2), (QStringList{"D:\\a.mp3", "/nowhere/b.wav"}));
        QCOMPARE(lv->topLevelItem(0)->checkState(0), Qt::Unchecked);
        dlg.findChild<QRadioButton*>("rbDirectory")->click();
        QCOMPARE(dlg.pickType(), 2);
        QCOMPARE(column(lv, 0), (QStringList{"2", "4"}));
        // Folder names come from the last non-empty component, so the trailing separator does not
        // leave them blank.
        QCOMPARE(column(lv, 1), (QStringList{"Bells", "音乐"}));
        QCOMPARE(column(lv, 2), (QStringList{"D:\\Music\\Bells\\", "/srv/音乐/"}));
    }

    void pickedInListOrderNotTickOrder()
    {
        put("1", QStringLiteral("D:\\a.mp3"));
        put("2", QStringLiteral("D:\\dir\\"));
        put("3", QStringLiteral("D:\\b.wav"));
        TrackPickerDialog dlg(m_folder);
        dlg.selectFiles();
        auto* lv = dlg.findChild<QTreeWidget*>("lvMusic");
        // Ticked as 3 then 1; the picked lines still follow list order, each as number=name.
        tick(lv, "3");
        tick(lv, "1");
        dlg.findChild<QPushButton*>("btn1")->click();
        QVERIFY(dlg.pickOK());
        QCOMPARE(dlg.pickType(), 1);
        QCOMPARE(dlg.picked().lines(), (QStringList{"1=a.mp3", "3=b.wav"}));
        // pickResult carries the same picked lines, type and ok flag as the separate getters.
        QCOMPARE(dlg.pickResult().picked, dlg.picked());
        QCOMPARE(dlg.pickResult().type, 1);
        QVERIFY(dlg.pickResult().ok);
        QCOMPARE(dlg.QDialog::result(), int(QDialog::Accepted));
    }

    void confirmWithNothingTicked()
    {
        put("1", QStringLiteral("D:\\a.mp3"));
        TrackPickerDialog dlg(m_folder);
        dlg.selectFiles();
        dlg.findChild<QPushButton*>("btn1")->click();
        QVERIFY(dlg.pickOK());
        QVERIFY(dlg.picked().isEmpty());
    }

    void switchingKindsDropsTicks()
    {
        put("1", QStringLiteral("D:\\a.mp3"));
        put("2", QStringLiteral("D:\\dir\\"));
        TrackPickerDialog dlg(m_folder);
        // Every switch of kind rebuilds the list and drops all ticks, so after files, folders,
        // then files again nothing is ticked and confirming picks nothing with type 1.
        dlg.selectFiles();
        auto* lv = dlg.findChild<QTreeWidget*>("lvMusic");
        tick(lv, "1");
        dlg.selectFolders();
        tick(lv, "2");
        dlg.selectFiles();
        QCOMPARE(lv->topLevelItem(0)->checkState(0), Qt::Unchecked);
        dlg.findChild<QPushButton*>("btn1")->click();
        QVERIFY(dlg.picked().isEmpty());
        QCOMPARE(dlg.pickType(), 1);
    }

    void cancelAfterTicking()
    {
        put("1", QStringLiteral("D:\\a.mp3"));
        TrackPickerDialog dlg(m_folder);
        dlg.selectFiles();
        tick(dlg.findChild<QTreeWidget*>("lvMusic"), "1");
        // Cancel discards the tick: pickOK is false, picked is empty and the dialog is rejected.
        dlg.findChild<QPushButton*>("btn2")->click();
        QVERIFY(!dlg.pickOK());
        QVERIFY(dlg.picked().isEmpty());
        QCOMPARE(dlg.QDialog::result(), int(QDialog::Rejected));
    }

    void closeBoxAfterTicking()
    {
        put("1", QStringLiteral("D:\\a.mp3"));
        TrackPickerDialog dlg(m_folder);
        // Shown first so close acts on a visible window, as the title-bar close box would; the
        // outcome matches Cancel.
        dlg.show();
        dlg.selectFiles();
        tick(dlg.findChild<QTreeWidget*>("lvMusic"), "1");
        dlg.close();
        QVERIFY(!dlg.pickOK());
        QVERIFY(dlg.picked().isEmpty());
    }

    void driveRootFolderHasEmptyNameAndNoLine()
    {
        // Root folders have no last component, so their name is empty; ticked rows with an empty
        // name are left out of the picked lines, leaving only 3=Music.
        put("1", QStringLiteral("C:\\"));
        put("2", QStringLiteral("/"));
        put("3", QStringLiteral("D:\\Music\\"));
        TrackPickerDialog dlg(m_folder);
        dlg.selectFolders();
        auto* lv = dlg.findChild<QTreeWidget*>("lvMusic");
        QCOMPARE(column(lv, 1), (QStringList{"", "", "Music"}));
        tick(lv, "1");
        tick(lv, "2");
        tick(lv, "3");
        dlg.findChild<QPushButton*>("btn1")->click();
        QCOMPARE(dlg.picked().lines(), QStringList{"3=Music"});
        QCOMPARE(dlg.pickType(), 2);
    }

    void samePathTwiceGivesTwoLines()
    {
        // Two numbers with the same path are two rows and give two lines; duplicates are not
        // merged.
        put("1", QStringLiteral("/m/a.mp3"));
        put("2", QStringLiteral("/m/a.mp3"));
        TrackPickerDialog dlg(m_folder);
        dlg.selectFiles();
        auto* lv = dlg.findChild<QTreeWidget*>("lvMusic");
        tick(lv, "1");
        tick(lv, "2");
        dlg.findChild<QPushButton*>("btn1")->click();
        QCOMPARE(dlg.picked().lines(), (QStringList{"1=a.mp3", "2=a.mp3"}));
    }

    void pickerReadsTheFileNotTheLoadedMap()
    {
        Library lib(m_folder);
        lib.load();
        // Written after the library was loaded: the map does not know it, the picker does.
        put("1", QStringLiteral("/late.mp3"));
        TrackPickerDialog dlg(m_folder);
        dlg.selectFiles();
        QCOMPARE(column(dlg.findChild<QTreeWidget*>("lvMusic"), 1), QStringList{"late.mp3"});
        QVERIFY(lib.musicLib().isEmpty());
    }

    void adapterShowsThePickerModally()
    {
        put("1", QStringLiteral("/m/a.mp3"));
        put("2", QStringLiteral("/m/bells/"));
        // pick shows the dialog modally and blocks until it closes, so the answer must be
        // scheduled before the call. The null parent makes the dialog a top-level widget, which is
        // how the timer finds it.
        DialogTrackPicker picker(m_folder, nullptr);
        bool answered = false;
        // Answers the modal dialog from inside its event loop; it is looked for a bounded number
        // of times.
        std::function<void(QString, int)> answer = [&](QString number, int triesLeft) {
            // number and triesLeft are copied because this call returns before the timer fires;
            // answer and answered are referenced and live until pick returns. Each miss retries 10
            // ms later, so 300 tries give about three seconds.
            QTimer::singleShot(10, [&, number, triesLeft] {
                TrackPickerDialog* dlg = nullptr;
                // The last visible TrackPickerDialog among the top-level widgets is the one pick
                // opened.
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* d = qobject_cast<TrackPickerDialog*>(w); d && d->isVisible())
                        dlg = d;
                }
                if (!dlg) {
                    if (triesLeft > 0)
                        answer(number, triesLeft - 1);
                    return;
                }
                tick(dlg->findChild<QTreeWidget*>("lvMusic"), number);
                dlg->findChild<QPushButton*>("btn1")->click();
                answered = true;
            });
        };
        answer(QStringLiteral("2"), 300);
        // pick(2) opens the folder view, so ticking 2 yields the folder name bells taken from
        // /m/bells/.
        PickResult r = picker.pick(2);
        QVERIFY(answered);
        QVERIFY(r.ok);
        QCOMPARE(r.type, 2);
        QCOMPARE(r.picked.lines(), QStringList{"2=bells"});

        // The flag is reset so the second pick is checked on its own; pick(1) opens the file view.
        answered = false;
        answer(QStringLiteral("1"), 300);
        r = picker.pick(1);
        QVERIFY(answered);
        QCOMPARE(r.type, 1);
        QCOMPARE(r.picked.lines(), QStringList{"1=a.mp3"});
    }
};

QTEST_MAIN(TestLibraryGui)
#include "tst_library_gui.moc"
