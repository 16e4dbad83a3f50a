/*
 * Builds the whole program through Composition on a temporary folder, with a fake clock, prompter,
 * file chooser, media device, command runner and autostart folder, and checks how its parts work
 * together. Rig holds these fakes; data files may be written after build() but before
 * loadAllData(), which runs the start-up loaders. The tests cover outside changes reported by hand
 * through the change source, and where the main window's tabs and groups place their controls.
 * They also cover a scheduled entry prepared and played on chosen ticks of the fake clock, a
 * playback failure, and a failing start-up loader that leaves the later loaders and the due check
 * running.
 */
#include "app/Application.h"
#include "app/Composition.h"
#include "app/MainWindow.h"
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/Scheduler.h"
#include "storage/files/FileChangeSource.h"
#include "storage/ini/IniStore.h"
#include "system/core/AutoStartSetting.h"
#include "system/core/Autostart.h"
#include "system/core/ShutdownScheduler.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedPrompter.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

using namespace lq;
using namespace lq::test;

namespace {

QDateTime at(const char* text)
{
    // Parses a full timestamp with milliseconds, such as "2024-05-06 07:59:58.505". Text in any
    // other form gives an invalid QDateTime.
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The whole program on a temporary folder with fake devices: nothing reaches the machine.
struct Rig
{
    // Members are built in declaration order, so folder can use dir's path. app, declared last, is
    // destroyed first, before the fakes it was given.
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    // Two seconds before 08:00, the time at which the scheduled entry in the tests is due.
    FakeClock clock{at("2024-05-06 07:59:58.000")};
    ScriptedPrompter prompter;
    FakeFileChooser chooser;
    FakeMediaDevice device;
    FakeCommandRunner runner;
    std::unique_ptr<XdgAutostart> autostart;
    // Fired by hand: the changes another program makes to the data files.
    storage::FileChangeSource changes;
    std::unique_ptr<Composition> app;

    // With no argument the autostart folder lies inside the temporary folder. A path lets a test
    // point it somewhere that cannot be created.
    explicit Rig(const QString& autostartDir = {})
    {
        autostart =
            std::make_unique<XdgAutostart>(autostartDir.isEmpty() ? dir.filePath("autostart") : autostartDir);
    }
    void build()
    {
        // Composition receives the Rig's members, so the Rig must outlive it; declaring app last
        // ensures this.
        app = std::make_unique<Composition>(PlatformServices{folder, clock, prompter, chooser, device, runner,
                                                             *autostart, dir.filePath("lingquan"), &changes});
    }
    QWidget* page(const char* name) const
    {
        return app->mainWindow().findChild<QWidget*>(QString::fromLatin1(name));
    }
    // Sets the fake clock and runs one scheduler tick by hand, so a test decides exactly which
    // instants are checked.
    void tickAt(const char* when)
    {
        clock.set(at(when));
        app->scheduler().tick();
    }
};

} // namespace

class TestComposition : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Applied once to QTEST_MAIN's application, before any test builds a Rig.
    void initTestCase() { setUpApplication(*qApp); }

    void outsideChangesReachTheWindows()
    {
        Rig rig;
        rig.build();
        rig.app->loadAllData();
        QMainWindow& w = rig.app->mainWindow();
        auto* holidays = w.findChild<QTreeWidget*>("lvHoliday");
        auto* schedule = w.findChild<QTreeWidget*>("lvMusicTime");
        auto* shutdown = w.findChild<QCheckBox*>("chkShotdown");
        auto* autoStart = w.findChild<QCheckBox*>("chkAutoStart");
        auto* status = w.findChild<QLabel*>("statMainPanel1");
        QVERIFY(holidays && schedule && shutdown && autoStart && status);
        QCOMPARE(holidays->topLevelItemCount(), 0);
        QVERIFY(shutdown->isChecked()); // a fresh installation: armed, starts at logon
        QVERIFY(autoStart->isChecked());
        QVERIFY(QFile::exists(rig.autostart->entryPath()));

        // Written as another program would write it: the section is named "Base" while the loaders
        // use "base", and lines end in CRLF. The expected results below therefore also need the
        // section names to match regardless of case.
        QVERIFY(test::writeFileBytes(rig.folder.config(), "[Base]\r\nShotdown=0\r\nShotdownHint=0\r\nAutoStart=0\r\n"
                                                          "[Holiday]\r\n7-15=8-31\r\n"));
        QVERIFY(test::writeFileBytes(rig.folder.timeMusicList(),
                                     "[Time]\r\n8:00:00=1,1,1\r\n[TimeParams]\r\n8:00:00=1,1,1,0,,\r\n"));
        // Nothing is reloaded until the change source reports a file, and the reload may happen
        // later, hence the QTRY waits below.
        Q_EMIT rig.changes.fileChanged(rig.folder.config());
        Q_EMIT rig.changes.fileChanged(rig.folder.timeMusicList());
        QTRY_COMPARE_WITH_TIMEOUT(holidays->topLevelItemCount(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(schedule->topLevelItemCount(), 1, 5000);
        QVERIFY(!shutdown->isChecked());
        QVERIFY(!rig.app->shutdownScheduler().isArmed());
        QVERIFY(!autoStart->isChecked());
        // The autostart entry is removed from disk, not only the box unticked.
        QVERIFY(!QFile::exists(rig.autostart->entryPath())); // applied, as at start-up
        QCOMPARE(rig.app->holidays().list().count(), 1);
        QCOMPARE(rig.app->scheduler().timeList().count(), 1);

        // A file that cannot be read: said in the status bar, the loaded schedule stays.
        QVERIFY(test::writeFileBytes(rig.folder.timeMusicList(), QByteArray("\0\0\0", 3)));
        Q_EMIT rig.changes.fileChanged(rig.folder.timeMusicList());
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral("无法读取TimeMusicList.ini")), 5000);
        QCOMPARE(schedule->topLevelItemCount(), 1);
        QCOMPARE(rig.app->scheduler().timeList().count(), 1);
        // An unreadable outside change goes only to the status bar; no prompt is shown.
        QVERIFY(rig.prompter.shown.isEmpty());
    }

    void modulesArePlacedAndTheDueCheckRuns()
    {
        Rig rig;
        QVERIFY(rig.dir.isValid());
        rig.build();
        rig.app->loadAllData();
        // On failure, the message shows the text of the first prompt, or an empty text when there
        // was none.
        QVERIFY2(rig.prompter.shown.isEmpty(), qPrintable(rig.prompter.shown.value(0).text));
        QVERIFY(rig.app->scheduler().isRunning());

        MainWindow& w = rig.app->mainWindow();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 5000));
        QVERIFY(rig.page("tsplaylist")->isAncestorOf(w.findChild<QTreeWidget*>("lvMusicTime")));
        QVERIFY(rig.page("tslib")->isAncestorOf(w.findChild<QWidget*>("lvMusic")));
        QVERIFY(rig.page("tspurview")->isAncestorOf(w.findChild<QWidget*>("lvUserList")));

        auto* tabs = w.findChild<QTabWidget*>("PageControl1");
        tabs->setCurrentWidget(rig.page("tsSet"));
        // On the settings tab, grp3, grp1 and grp4 must be visible and grp2 and grp7 must exist
        // but stay hidden. All five must have the tab page as their direct parent.
        const QStringList shown{"grp3", "grp1", "grp4"};
        const QStringList hidden{"grp2", "grp7"};
        for (const QString& name : shown) {
            auto* g = w.findChild<QGroupBox*>(name);
            QVERIFY2(g && g->isVisible() && g->parentWidget() == rig.page("tsSet"), qPrintable(name));
        }
        for (const QString& name : hidden) {
            auto* g = w.findChild<QGroupBox*>(name);
            QVERIFY2(g && !g->isVisible() && g->parentWidget() == rig.page("tsSet"), qPrintable(name));
        }
        QVERIFY(w.findChild<QWidget*>("btn4"));
        QCOMPARE(tabs->currentWidget(), rig.page("tsSet"));
    }

    // What the tabs gained beside their designed controls is placed where it can be seen: not
    // under the status bar, not outside the group that holds it.
    void addedControlsAreInSight_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("schedule") << "tsplaylist" << QStringList{"btnZones", "spnVolume", "timetableBar"};
        QTest::newRow("settings") << "tsSet" << QStringList{"grpPause", "grpOutput", "grpZones", "grpSnapcast"};
    }
    void addedControlsAreInSight()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, names);
        Rig rig;
        QVERIFY(rig.dir.isValid());
        rig.build();
        rig.app->loadAllData();
        MainWindow& w = rig.app->mainWindow();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 5000));
        QWidget* tab = rig.page(page.toLatin1().constData());
        w.findChild<QTabWidget*>("PageControl1")->setCurrentWidget(tab);
        for (const QString& name : names) {
            auto* widget = w.findChild<QWidget*>(name);
            QVERIFY2(widget && tab->isAncestorOf(widget), qPrintable(name));
            // Each parent up to the page clips it.
            for (QWidget* p = widget; p != tab; p = p->parentWidget()) {
                const QRect inParent(p->pos(), p->size());
                // A widget placed directly on the tab is checked against the tab's rect, and a
                // deeper one against its parent's rect. Any ancestor on the way up that sticks out
                // of its parent fails the row, and the message names the widget, that ancestor and
                // its parent.
                const QRect room = p->parentWidget() == tab ? tab->rect() : p->parentWidget()->rect();
                QVERIFY2(room.contains(inParent), qPrintable(QStringLiteral("%1 (%2 in %3)")
                                                                 .arg(name, p->objectName(),
                                                                      p->parentWidget()->objectName())));
            }
        }
    }

    void dueEntryPlaysShowsItsStatusAndReportsAFailedTrack()
    {
        Rig rig;
        rig.build();
        const QString track = rig.dir.filePath("上课铃.mp3");
        QVERIFY(writeFileBytes(track));
        rig.app->library().addFiles({track});
        // The library gives the file a number, and the schedule entry refers to the track by that
        // number rather than by its path.
        const QString number = rig.app->library().musicLib().nameAt(0);
        // Written before loadAllData, so the loaded schedule shows exactly one row at 8:00:00.
        QVERIFY(ini::writeString(rig.folder.timeMusicList(), "Time", "8:00:00", "1,1," + number));
        QVERIFY(ini::writeString(rig.folder.timeMusicList(), "TimeParams", "8:00:00", "1,1,1,0,,"));

        rig.app->loadAllData();
        QVERIFY(rig.prompter.shown.isEmpty());
        auto* lv = rig.app->mainWindow().findChild<QTreeWidget*>("lvMusicTime");
        QCOMPARE(lv->topLevelItemCount(), 1);

        // Half-second steps from 07:59:58.505: by 07:59:59.505 the first track must be prepared
        // but not played, and the tick just after 08:00:00 must play it.
        rig.tickAt("2024-05-06 07:59:58.505");
        rig.tickAt("2024-05-06 07:59:59.005");
        rig.tickAt("2024-05-06 07:59:59.505");
        // The window's composition gets the first track ready ahead of its second.
        QCOMPARE(rig.device.prepared.size(), 1);
        // The prepared entry must start with the track's path followed by '@'; the rest of it is
        // not checked.
        QVERIFY2(rig.device.prepared[0].startsWith(track + u'@'), qPrintable(rig.device.prepared[0]));
        QVERIFY(rig.device.played.isEmpty());
        rig.tickAt("2024-05-06 08:00:00.005");
        QCOMPARE(rig.device.played, QStringList{track});
        auto* status = rig.app->mainWindow().findChild<QLabel*>("statMainPanel1");
        QVERIFY(status);
        QCOMPARE(status->text(), rig.app->player().statusText());
        QVERIFY(status->text().contains(track) || status->text().contains(QStringLiteral("上课铃")));

        // The track breaks while playing: the entry ends and the failure is reported.
        rig.device.failTrack(QStringLiteral("Cannot play ") + track);
        // The player's cycle is run by hand so that it notices the broken track.
        rig.app->player().cycleTick();
        QTRY_COMPARE_WITH_TIMEOUT(rig.prompter.shown.size(), 1, 3000);
        QCOMPARE(rig.prompter.shown[0].kind, ScriptedPrompter::Kind::Report);
        QCOMPARE(rig.prompter.shown[0].caption, QStringLiteral("铃泉MP3音乐定时播放器"));
        // The report is the device's message with a full stop added.
        QCOMPARE(rig.prompter.shown[0].text, QStringLiteral("Cannot play ") + track + u'.');
        // The failed track ends only its entry; the due check keeps running.
        QVERIFY(rig.app->scheduler().isRunning());
    }

    void aFailingLoaderLeavesTheLaterOnesAndTheDueCheck()
    {
        // The autostart folder cannot be created (a file is in its way): the start-with-logon
        // loader fails; the shutdown settings after it are still loaded and the bells ring.
        QTemporaryDir other;
        // A plain file named autostart stands where the folder would go, so the path below it
        // cannot be created.
        QVERIFY(writeFileBytes(other.filePath("autostart")));
        Rig rig(other.filePath("autostart") + "/inside");
        // AutoStart=1 makes the start-up loader try to register the program on that path and fail.
        // Shutdown is stored on at 12:30:00 so the later loader has something to show.
        QVERIFY(ini::writeString(rig.folder.config(), "base", "AutoStart", "1"));
        QVERIFY(ini::writeString(rig.folder.config(), "base", "Shotdown", "1"));
        QVERIFY(ini::writeString(rig.folder.config(), "base", "ShotdownTime", "12:30:00"));
        rig.build();
        rig.app->loadAllData();

        // Exactly one prompt: the autostart start-up failure, shown as an error rather than as a
        // report.
        QCOMPARE(rig.prompter.shown.size(), 1);
        QCOMPARE(rig.prompter.shown[0].kind, ScriptedPrompter::Kind::Error);
        QCOMPARE(rig.prompter.shown[0].text, AutoStartSetting::startupFailureText());
        QVERIFY(rig.app->shutdownScheduler().isArmed());
        // The stored time reached the scheduler, so the shutdown loader ran after the failed one.
        QCOMPARE(rig.app->shutdownScheduler().shutdownAt().time(), QTime(12, 30));
        QVERIFY(rig.app->scheduler().isRunning());
    }
};

QTEST_MAIN(TestComposition)
#include "tst_composition.moc"
