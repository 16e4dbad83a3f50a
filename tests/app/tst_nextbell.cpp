// The next bell in the window's third status panel and the tray icon's tooltip, the "试听" test
// ring from a schedule row, and the journal the whole program keeps: the composition on a
// temporary folder with fake devices.
#include "app/Application.h"
#include "app/Composition.h"
#include "app/MainWindow.h"
#include "calendar/core/Holidays.h"
#include "journal/core/History.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/NextBell.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "system/core/Autostart.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedPrompter.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace lq;
using namespace lq::test;

namespace {

QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    FakeClock clock{at("2024-05-06 07:59:58.000")}; // a Monday
    ScriptedPrompter prompter;
    FakeFileChooser chooser;
    FakeMediaDevice device;
    FakeCommandRunner runner;
    XdgAutostart autostart{dir.filePath("autostart")};
    std::unique_ptr<Composition> app;
    QString bell, pause, nBell;

    Rig()
    {
        bell = dir.filePath("music/上课.wav");
        pause = dir.filePath("music/pause/");
        if (!writeFileBytes(bell, "x") || !writeFileBytes(pause + "p.mp3", "x"))
            qFatal("cannot write the tracks");
        Library lib(folder);
        lib.addFiles({bell});
        lib.addFolder(pause.chopped(1));
        lib.load();
        nBell = lib.musicLib().nameAt(0);
        const QString nPause = lib.musicLib().nameAt(1);
        auto entry = [&](const char* key, const QString& value, const char* params) {
            ini::writeString(folder.timeMusicList(), "Time", key, value);
            ini::writeString(folder.timeMusicList(), "TimeParams", key, params);
        };
        entry("8:00:00", "1,0," + nBell, "2,1,1,0,,");          // daily, not in holidays
        entry("10:00:00", "1,1," + nPause, "1,2,1,1,0000011,"); // weekends, a folder
        entry("12:00:00", "0,1," + nBell, "1,1,1,0,,");         // disabled
    }
    void build()
    {
        app = std::make_unique<Composition>(PlatformServices{folder, clock, prompter, chooser, device, runner,
                                                             autostart, dir.filePath("lingquan")});
        app->loadAllData();
    }
    // The panel once the re-planning asked for by the last change has given its text.
    QString panel() const
    {
        QElapsedTimer waited;
        waited.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (app->nextBell().isPlanning() && waited.elapsed() < 5000);
        return app->mainWindow().findChild<QLabel*>(QStringLiteral("statMainPanel2"))->text();
    }
    QStringList journalEvents()
    {
        app->journal().flush();
        QStringList out;
        for (const journal::Record& r : journal::readJournal(journal::journalPath(folder),
                                                             journal::FileJournalWriter::kDefaultGenerations))
            out << r.event + u' ' + r.key;
        return out;
    }
};

} // namespace

class TestNextBell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { setUpApplication(*qApp); }

    void text_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("text");
        const QDateTime now = at("2024-12-31 23:00:00.000");
        QTest::newRow("today") << now.addSecs(1800) << QStringList{"/m/上课.wav"}
                               << "下一次：今天 23:30:00 上课.wav";
        QTest::newRow("tomorrow, a folder, a new year")
            << now.addSecs(3600 + 8 * 3600) << QStringList{"/m/课间/"} << "下一次：明天 8:00:00 课间";
        QTest::newRow("another year") << at("2024-12-31 23:00:00.000").addDays(-200).addDays(202)
                                      << QStringList{"/a.mp3"} << "下一次：2025年1月2日 23:00:00 a.mp3";
        QTest::newRow("a number no longer in the library")
            << now.addSecs(60) << QStringList{""} << "下一次：今天 23:01:00 #7";
    }
    void text()
    {
        QFETCH(QDateTime, start);
        QFETCH(QStringList, paths);
        QFETCH(QString, text);
        PlannedStart s{start, "k", {"7"}, paths};
        QCOMPARE(journal::nextBellText(s, at("2024-12-31 23:00:00.000")), text);
        QCOMPARE(journal::nextBellText(std::nullopt, at("2024-12-31 23:00:00.000")),
                 QStringLiteral("下一次：无"));
    }

    // The panel and the tooltip follow the schedule, a start, the holidays and the day.
    void panelAndTooltipFollowTheSchedule()
    {
        Rig rig;
        rig.build();
        QSystemTrayIcon* tray = rig.app->mainWindow().trayIcon();
        QCOMPARE(rig.panel(), QStringLiteral("下一次：今天 8:00:00 上课.wav"));
        // The tooltip starts with the next bell; health warnings (here: no sound server in the
        // test environment) follow on lines of their own.
        QCOMPARE(tray->toolTip().section(u'\n', 0, 0), rig.panel());

        // After the start the next one is tomorrow's (the weekend entry and the disabled one
        // are not due before).
        rig.clock.set(at("2024-05-06 08:00:00.005"));
        rig.app->scheduler().tick();
        QCOMPARE(rig.panel(), QStringLiteral("下一次：明天 8:00:00 上课.wav"));

        // Tomorrow becomes a holiday: the bell is held back until the weekend's folder entry.
        QVERIFY(rig.app->holidays().save(QDate(2024, 5, 7), QDate(2024, 5, 12)));
        QCOMPARE(rig.panel(), QStringLiteral("下一次：5月11日 10:00:00 pause"));
        QCOMPARE(tray->toolTip().section(u'\n', 0, 0), rig.panel());

        // A schedule change reaches it through the due check's list.
        ini::writeString(rig.folder.timeMusicList(), "Time", "9:00:00", "1,1," + rig.nBell);
        ini::writeString(rig.folder.timeMusicList(), "TimeParams", "9:00:00", "1,1,1,0,,");
        rig.app->scheduler().reloadTimeList();
        QCOMPARE(rig.panel(), QStringLiteral("下一次：今天 9:00:00 上课.wav"));

        // Everything gone: nothing planned.
        for (const char* key : {"8:00:00", "9:00:00", "10:00:00", "12:00:00"})
            QVERIFY(ini::deleteKey(rig.folder.timeMusicList(), "Time", key));
        rig.app->scheduler().reloadTimeList();
        QCOMPARE(rig.panel(), QStringLiteral("下一次：无"));
        QCOMPARE(tray->toolTip().section(u'\n', 0, 0), rig.panel());
    }

    // "试听" on a row plays that entry now with its passes, and the journal tells it was a test.
    void testRingFromARow()
    {
        Rig rig;
        rig.build();
        auto* lv = rig.app->mainWindow().findChild<QTreeWidget*>(QStringLiteral("lvMusicTime"));
        QVERIFY(lv);
        auto* action = lv->findChild<QAction*>(QStringLiteral("actTestRing"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("试听"));
        QVERIFY(lv->actions().contains(action));
        QTreeWidgetItem* row = lv->findItems(QStringLiteral("8:00:00"), Qt::MatchExactly, 0).value(0);
        QVERIFY(row);
        lv->setCurrentItem(row);
        action->trigger();
        QCOMPARE(rig.device.played, QStringList{rig.bell});
        rig.device.finishTrack();
        rig.app->player().cycleTick();
        rig.device.finishTrack();
        rig.app->player().cycleTick();
        QCOMPARE(rig.device.played, (QStringList{rig.bell, rig.bell})); // its two passes
        // A test ring neither paints the row nor removes anything; the panel is unchanged.
        QCOMPARE(rig.app->scheduler().playingTime(), QString());
        QCOMPARE(rig.panel(), QStringLiteral("下一次：今天 8:00:00 上课.wav"));
        const QStringList events = rig.journalEvents();
        QCOMPARE(events.mid(0, 1), QStringList{"program-start "});
        QVERIFY2(events.contains("test-start 8:00:00") && events.contains("test-end 8:00:00") &&
                     !events.contains("start 8:00:00"),
                 qPrintable(events.join(", ")));
    }

    // The whole program journals its start, its entries' seconds and its end in the program
    // folder; an entry still playing at the end is written as cut off by it.
    void programJournal()
    {
        Rig rig;
        rig.build();
        rig.clock.set(at("2024-05-06 08:00:00.005"));
        rig.app->scheduler().tick();
        rig.clock.set(at("2024-05-06 12:00:00.005"));
        rig.app->scheduler().tick();
        QCoreApplication::processEvents();
        rig.app.reset();
        QStringList got;
        for (const journal::Record& r : journal::readJournal(journal::journalPath(rig.folder),
                                                             journal::FileJournalWriter::kDefaultGenerations))
            got << (r.event + u' ' + r.key).trimmed();
        // A fresh folder arms the automatic shutdown for 00:00:00 on loading.
        QCOMPARE(got, (QStringList{"program-start", "shutdown-armed", "silent 12:00:00", "start 8:00:00",
                                   "cut-off 8:00:00", "program-end"}));
    }
};

QTEST_MAIN(TestNextBell)
#include "tst_nextbell.moc"
