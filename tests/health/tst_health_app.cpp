// The window program with the health checks composed in: pausing from the tray menu holds the
// 8:00 bell back (journaled silent "paused") and the status bar says so; Config.ini changed by
// lingquanctl resume is followed; the tray menu's "立即响铃" plays an entry as a test, of the
// timetable it is listed under.
#include "app/Composition.h"
#include "app/MainWindow.h"
#include "health/core/Pause.h"
#include "journal/core/History.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/Scheduler.h"
#include "schedule/core/Timetables.h"
#include "storage/ini/IniStore.h"
#include "system/core/Autostart.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/Widgets.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using namespace lq;
using namespace lq::test;

namespace {
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The window program on fakes in a folder of its own, with its clock at `now`.
struct AppRig
{
    explicit AppRig(const char* now) : clock(at(now)) {}
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    FakeClock clock;
    ScriptedPrompter prompter;
    FakeFileChooser chooser;
    FakeMediaDevice device;
    FakeCommandRunner runner;
    XdgAutostart autostart{dir.filePath("autostart")};

    std::unique_ptr<Composition> compose()
    {
        auto app = std::make_unique<Composition>(
            PlatformServices{folder, clock, prompter, chooser, device, runner, autostart, dir.filePath("lingquan")});
        app->loadAllData();
        return app;
    }
};
} // namespace

class TestHealthApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pauseFromTheTrayHoldsTheBellBack()
    {
        AppRig rig("2024-05-06 07:59:58.000");
        ProgramFolder& folder = rig.folder;
        FakeClock& clock = rig.clock;
        FakeMediaDevice& device = rig.device;
        const QString bell = rig.dir.filePath("music/bell.wav");
        QVERIFY(writeFileBytes(bell, "x"));
        {
            Library lib(folder);
            lib.addFiles({bell});
            lib.load();
            const QString n = lib.musicLib().nameAt(0);
            for (const char* key : {"8:00:00", "9:00:00"}) {
                QVERIFY(ini::writeString(folder.timeMusicList(), "Time", key, "1,1," + n));
                QVERIFY(ini::writeString(folder.timeMusicList(), "TimeParams", key, "1,1,1,0,,"));
            }
        }
        auto app = rig.compose();
        MainWindow& w = app->mainWindow();

        QMenu* pauseMenu = child<QMenu>(w.trayMenu(), "mnuPause");
        child<QAction>(pauseMenu, "actPauseOpen")->trigger();
        QCOMPARE(health::readPause(folder.config()), (health::PauseState{true, {}}));
        QVERIFY(child<QLabel>(&w, "statHealth")->text().startsWith(QStringLiteral("已暂停响铃")));

        clock.set(at("2024-05-06 08:00:00.005"));
        app->scheduler().tick();
        QCoreApplication::processEvents();
        QVERIFY(device.played.isEmpty());

        // Resumed from outside (as lingquanctl resume would, by another process: a write of this
        // process's own store would be recognised as its own and not followed).
        {
            QFile f(folder.config());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray bytes = f.readAll();
            f.close();
            QVERIFY(bytes.contains("Paused=1"));
            bytes.replace("Paused=1", "Paused=0");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>(&w, "statHealth")->text().startsWith(QStringLiteral("已暂停")), 10000);
        clock.set(at("2024-05-06 09:00:00.005"));
        app->scheduler().tick();
        QCOMPARE(device.played, QStringList{bell});
        device.finishTrack();
        app->player().cycleTick();

        // "立即响铃": the 8:00 entry now, as a test.
        QMenu* ring = child<QMenu>(w.trayMenu(), "mnuRingNow");
        QMetaObject::invokeMethod(ring, "aboutToShow");
        QAction* eight = nullptr;
        for (QAction* a : ring->actions()) {
            if (a->text() == u"8:00:00")
                eight = a;
        }
        QVERIFY(eight);
        eight->trigger();
        QCOMPARE(device.played, (QStringList{bell, bell}));

        // The test ring's start line comes once the device has been asked how late it was.
        const auto journalLines = [&] {
            app->journal().flush();
            QStringList got;
            for (const journal::Record& r : journal::readJournal(journal::journalPath(folder),
                                                                 journal::FileJournalWriter::kDefaultGenerations)) {
                if (r.event == u"silent" || r.event == u"start" || r.event == u"test-start")
                    got << (r.event + u' ' + r.key + u' ' + r.note).trimmed();
            }
            return got.join(u'|');
        };
        // The tests' sound server does not exist: each start line says so, as the bells' own.
        QTRY_COMPARE_WITH_TIMEOUT(journalLines(),
                                  QStringLiteral("silent 8:00:00 paused|start 9:00:00 no sound server|"
                                                 "test-start 8:00:00 no sound server"),
                                  10000);
    }

    void ringNowPlaysTheEntryOfTheTimetableChosen()
    {
        AppRig rig("2024-05-06 07:00:00.000");
        ProgramFolder& folder = rig.folder;
        const QString bell = rig.dir.filePath("music/bell.wav");
        const QString winter = rig.dir.filePath("music/winter.wav");
        QVERIFY(writeFileBytes(bell, "x"));
        QVERIFY(writeFileBytes(winter, "y"));
        {
            Library lib(folder);
            lib.addFiles({bell, winter});
            lib.load();
            Timetables timetables(folder);
            QVERIFY2(timetables.add(QStringLiteral("冬季作息")), qPrintable(timetables.lastError()));
            // 8:00:00 in both, each with a track of its own.
            const QString files[] = {folder.timeMusicList(), timetables.pathOf(QStringLiteral("冬季作息"))};
            for (int i = 0; i < 2; ++i) {
                QVERIFY(ini::writeString(files[i], "Time", "8:00:00", "1,1," + lib.musicLib().nameAt(i)));
                QVERIFY(ini::writeString(files[i], "TimeParams", "8:00:00", "1,1,1,0,,"));
            }
        }
        auto app = rig.compose();
        QMenu* ring = child<QMenu>(app->mainWindow().trayMenu(), "mnuRingNow");
        QMetaObject::invokeMethod(ring, "aboutToShow");
        QStringList listed;
        QMenu* winterMenu = nullptr;
        for (QAction* a : ring->actions()) {
            listed << a->text();
            if (a->text() == u"冬季作息")
                winterMenu = a->menu();
        }
        QCOMPARE(listed, (QStringList{"默认作息", "冬季作息"}));
        QVERIFY(winterMenu);
        QCOMPARE(winterMenu->actions().size(), 1);
        // Today rings the default; the entry chosen under 冬季作息 plays all the same.
        winterMenu->actions().first()->trigger();
        QCOMPARE(rig.device.played, QStringList{winter});
    }
};

QTEST_MAIN(TestHealthApp)
#include "tst_health_app.moc"
