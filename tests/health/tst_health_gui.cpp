// Where the window shows the health checks: the status-bar panel and the tray tooltip for
// each warning, the tray menu's pause / resume / ring-now items, the settings page's pause and
// output groups, the Snapcast players beside the zones, and a failed bell's notification.
#include "calendar/core/Holidays.h"
#include "health/core/ClockMonitor.h"
#include "health/core/HealthCore.h"
#include "health/core/Pause.h"
#include "health/core/SoundMonitor.h"
#include "health/core/StatusProbe.h"
#include "health/gui/FailureNotifier.h"
#include "health/gui/HealthIndicator.h"
#include "health/gui/HealthWindow.h"
#include "health/snapcast/ServerSnapcastSource.h"
#include "journal/core/Journal.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "playback/core/Zones.h"
#include "schedule/core/Scheduler.h"
#include "tests/playback/FakeSnapcastServer.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHealthSources.h"
#include "tests/support/FakeJournalWriter.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QListWidget>
#include <QTreeWidget>

using namespace lq;
using namespace lq::health;

namespace {

// Rig builds a whole health window over fakes. Members initialise in declaration order, so the
// folder follows dir, and holidays, library, scheduler and core each come after what they are
// built from.
struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    test::FakeClock clock{QDateTime(QDate(2024, 5, 6), QTime(8, 0))};
    test::FakeMediaDevice device;
    Player player{device};
    Holidays holidays{folder};
    Library library{folder};
    Scheduler scheduler{clock, folder, player, holidays, library};
    std::shared_ptr<test::FakeJournalWriter::Lines> lines = std::make_shared<test::FakeJournalWriter::Lines>();
    journal::Journal log{std::make_unique<test::FakeJournalWriter>(lines)};
    // The core takes ownership through the unique_ptr below; the raw pointers stay so tests can
    // change what the sources report.
    test::FakeSoundSource* sound = new test::FakeSoundSource;
    test::FakeKernelClockSource* kernel = new test::FakeKernelClockSource;
    HealthCore core{clock,
                    folder,
                    scheduler,
                    log,
                    std::unique_ptr<SoundSource>(sound),
                    std::unique_ptr<KernelClockSource>(kernel),
                    std::make_unique<test::FakeNtpSyncSource>()};
    QMainWindow window;
    QSystemTrayIcon tray;
    QMenu trayMenu;
    QWidget* page = new QWidget(&window);
    test::ScriptedPrompter prompter;
    // Filled by the ring callback passed to HealthWindow.
    QStringList rung; // "key", or "key timetable" when one is named
    // What "立即响铃" lists: one timetable, listed without its name, unless a test sets more.
    QList<TimetableKeys> tables{{QString(), {"8:00:00", "12:00:00"}}};
    std::unique_ptr<HealthWindow> health;

    Rig()
    {
        page->setObjectName("tsSet");
        // The separator and exit item go in first, so a test can check that the health items are
        // inserted above them.
        trayMenu.addSeparator();
        trayMenu.addAction("退出");
        // The first argument names one of the listed sinks. Setting the third field to true in a
        // later test makes the panel add the muted-output warning.
        sound->set(test::soundWith("a", {{"a", "Speakers", false, 80}, {"b", "HDMI", false, 60}}));
        kernel->set(KernelClock{true, 1000, 2000});
        HealthWindowPlaces places{window.statusBar(), &tray, &trayMenu, page};
        health = std::make_unique<HealthWindow>(
            core, clock, prompter, places, [this] { return tables; },
            [this](const QString& key, const QString& timetable) {
                // An unnamed timetable records only the key; a named one appends its name after a
                // space.
                rung << (timetable.isEmpty() ? key : key + u' ' + timetable);
            });
    }
    QLabel* panel() { return test::child<QLabel>(&window, "statHealth"); }
    // Settled means both monitors have a first reading and none is still running, so the panel's
    // text is final.
    bool settled() { return core.clock().hasState() && core.sound().hasState() && !core.sound().isChecking() &&
                            !core.clock().isChecking(); }
};

} // namespace

class TestHealthGui : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void panelAndTooltipForEachWarning();
    void trayMenuPausesResumesAndRings();
    void trayMenuRingsAnEntryOfEachTimetable();
    void pauseGroupSetsAndFollows();
    void outputGroupListsAndChooses();
    void failedBellIsNotified();
    void snapcastPlayersBesideTheZones();
};

void TestHealthGui::panelAndTooltipForEachWarning()
{
    Rig rig;
    rig.health->setNextBell("下一次：今天 8:00:00 上课.wav");
    rig.core.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 5000);
    // With no warnings, the panel is empty and hidden.
    QCOMPARE(rig.panel()->text(), QString());
    QVERIFY(!rig.panel()->isVisibleTo(&rig.window));
    QCOMPARE(rig.tray.toolTip(), QStringLiteral("下一次：今天 8:00:00 上课.wav"));

    rig.kernel->set(KernelClock{false, 0, 0});
    rig.core.clock().checkNow();
    // Only the clock is re-read here; the sound monitor keeps its earlier reading.
    QTRY_COMPARE_WITH_TIMEOUT(rig.panel()->text(), QStringLiteral("时钟未同步"), 5000);
    QVERIFY(rig.panel()->isVisibleTo(&rig.window));

    rig.sound->set(test::soundWith("a", {{"a", "Speakers", true, 80}}));
    // fireChange makes the sound monitor read again without a checkNow.
    rig.sound->fireChange();
    // Warnings are joined with a full-width semicolon, the clock's first.
    QTRY_COMPARE_WITH_TIMEOUT(rig.panel()->text(), QStringLiteral("时钟未同步；输出已静音"), 5000);
    // The tooltip is the next bell, a newline, then the panel's text.
    QCOMPARE(rig.tray.toolTip(), QStringLiteral("下一次：今天 8:00:00 上课.wav\n时钟未同步；输出已静音"));

    QVERIFY(rig.core.pause().set(PauseState{true, QDateTime(QDate(2024, 5, 6), QTime(9, 30))}));
    // No wait is needed: setting the pause updates the panel at once, and the pause text comes
    // before the warnings.
    QCOMPARE(rig.panel()->text(), QStringLiteral("已暂停至 2024-05-06 9:30:00；时钟未同步；输出已静音"));

    rig.kernel->set(KernelClock{true, 1000, 2000});
    rig.core.clock().checkNow();
    rig.sound->set(test::soundWith("a", {{"a", "Speakers", false, 80}}));
    rig.core.sound().checkNow();
    QVERIFY(rig.core.pause().resume());
    // The panel empties only once both re-reads have finished and the pause is lifted.
    QTRY_COMPARE_WITH_TIMEOUT(rig.panel()->text(), QString(), 5000);
    QCOMPARE(rig.tray.toolTip(), QStringLiteral("下一次：今天 8:00:00 上课.wav"));
}

void TestHealthGui::trayMenuPausesResumesAndRings()
{
    Rig rig;
    QAction* resume = test::child<QAction>(&rig.trayMenu, "actResume");
    QMenu* pauseMenu = test::child<QMenu>(&rig.trayMenu, "mnuPause");
    // The resume item stays hidden while nothing is paused.
    QVERIFY(!resume->isVisible());
    // Above the menu's own items.
    QCOMPARE(rig.trayMenu.actions().last()->text(), QStringLiteral("退出"));

    test::child<QAction>(pauseMenu, "actPauseHour")->trigger();
    // The fake clock stands at 8:00, so an hour's pause stores 9:00.
    QCOMPARE(readPause(rig.folder.config()), (PauseState{true, QDateTime(QDate(2024, 5, 6), QTime(9, 0))}));
    QVERIFY(resume->isVisible());
    QCOMPARE(pauseMenu->menuAction()->text(), QStringLiteral("已暂停至 2024-05-06 9:00:00"));
    resume->trigger();
    // Resuming clears the stored state back to the default.
    QCOMPARE(readPause(rig.folder.config()), PauseState{});
    QVERIFY(!resume->isVisible());
    test::child<QAction>(pauseMenu, "actPauseOpen")->trigger();
    QCOMPARE(readPause(rig.folder.config()), (PauseState{true, {}}));
    test::child<QAction>(pauseMenu, "actPauseDay")->trigger();
    // A day's pause ends at the next midnight rather than 24 hours on: from 8:00 on 6 May it
    // stores 7 May 0:00.
    QCOMPARE(readPause(rig.folder.config()), (PauseState{true, QDateTime(QDate(2024, 5, 7), QTime(0, 0))}));

    QMenu* ring = test::child<QMenu>(&rig.trayMenu, "mnuRingNow");
    // The ring menu is filled when it is about to show, so the signal is emitted by hand.
    QMetaObject::invokeMethod(ring, "aboutToShow");
    QStringList listed;
    for (QAction* a : ring->actions())
        listed << a->text();
    // A single timetable with an empty name is listed flat, one action per key.
    QCOMPARE(listed, (QStringList{"8:00:00", "12:00:00"}));
    ring->actions().at(1)->trigger();
    // Only the key is recorded, because the timetable has no name.
    QCOMPARE(rig.rung, QStringList{"12:00:00"});
}

void TestHealthGui::trayMenuRingsAnEntryOfEachTimetable()
{
    Rig rig;
    // The same time in two timetables, and a timetable with no entry.
    rig.tables = {{QStringLiteral("默认作息"), {"8:00:00", "12:00:00"}},
                  {QStringLiteral("冬季作息"), {"8:00:00", "8:30:00"}},
                  {QStringLiteral("考试"), {}}};
    QMenu* ring = test::child<QMenu>(&rig.trayMenu, "mnuRingNow");
    // Opened twice: the second opening lists each timetable once.
    QMetaObject::invokeMethod(ring, "aboutToShow");
    // Opening the menu a second time must rebuild it rather than append to it.
    QMetaObject::invokeMethod(ring, "aboutToShow");
    QStringList listed;
    QHash<QString, QMenu*> menus;
    for (QAction* a : ring->actions()) {
        listed << a->text();
        // With several timetables, each listed action carries a submenu of its entries.
        QVERIFY2(a->menu(), qPrintable(a->text()));
        menus.insert(a->text(), a->menu());
    }
    QCOMPARE(listed, (QStringList{"默认作息", "冬季作息", "考试"}));
    auto keys = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return out;
    };
    QCOMPARE(keys(menus.value("默认作息")), (QStringList{"8:00:00", "12:00:00"}));
    QCOMPARE(keys(menus.value("冬季作息")), (QStringList{"8:00:00", "8:30:00"}));
    // A timetable with no entries gets one disabled placeholder item.
    QCOMPARE(keys(menus.value("考试")), QStringList{"（无） (off)"});
    menus.value("冬季作息")->actions().at(0)->trigger();
    menus.value("默认作息")->actions().at(0)->trigger();
    // Each ring records the key and its timetable, so the shared 8:00:00 is told apart.
    QCOMPARE(rig.rung, (QStringList{"8:00:00 冬季作息", "8:00:00 默认作息"}));
}

void TestHealthGui::pauseGroupSetsAndFollows()
{
    Rig rig;
    auto* pause = test::child<QCheckBox>(rig.page, "chkPause");
    auto* untilOn = test::child<QCheckBox>(rig.page, "chkPauseUntil");
    auto* until = test::child<QDateTimeEdit>(rig.page, "dtPauseUntil");
    auto* state = test::child<QLabel>(rig.page, "lblPauseState");
    QVERIFY(!pause->isChecked());
    // Checking pause with no end enabled stores an open-ended pause.
    pause->click();
    QCOMPARE(readPause(rig.folder.config()), (PauseState{true, {}}));
    QCOMPARE(state->text(), QStringLiteral("已暂停响铃"));

    until->setDateTime(QDateTime(QDate(2024, 5, 6), QTime(10, 15)));
    // The end moment is set before its checkbox, so enabling it stores that moment at once.
    untilOn->click();
    QCOMPARE(readPause(rig.folder.config()), (PauseState{true, QDateTime(QDate(2024, 5, 6), QTime(10, 15))}));
    QCOMPARE(state->text(), QStringLiteral("已暂停至 2024-05-06 10:15:00"));

    // A moment already past is refused with a word, and nothing is stored.
    until->setDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 0)));
    // With the end enabled, moving it to 7:00, before the fake clock's 8:00, raises a warning.
    QVERIFY(rig.prompter.lastIs(test::ScriptedPrompter::Kind::Warning, QStringLiteral("暂停至的时间已经过去。")));
    QCOMPARE(readPause(rig.folder.config()), (PauseState{true, QDateTime(QDate(2024, 5, 6), QTime(10, 15))}));

    // Resumed from outside (lingquanctl resume, then the file followed): the group follows.
    QVERIFY(writePause(rig.folder.config(), PauseState{}));
    // reloadSettings re-reads the file, and the pause widgets follow what it now says.
    rig.core.reloadSettings();
    QVERIFY(!pause->isChecked());
    QVERIFY(!untilOn->isChecked());
    QCOMPARE(state->text(), QString());
}

void TestHealthGui::outputGroupListsAndChooses()
{
    Rig rig;
    rig.core.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 5000);
    auto* list = test::child<QComboBox>(rig.page, "cbOutput");
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    // The default output comes first, then the sinks in the order the source lists them.
    QCOMPARE(items, (QStringList{"默认输出", "Speakers", "HDMI"}));
    // Index 0 stands for no sink chosen.
    QCOMPARE(list->currentIndex(), 0);
    list->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so it is
    // emitted by hand. Index 2 is HDMI, whose sink id "b" is stored.
    Q_EMIT list->activated(2);
    QCOMPARE(readChosenSink(rig.folder.config()), QStringLiteral("b"));
    QCOMPARE(rig.core.sound().chosenSink(), QStringLiteral("b"));

    // The chosen output goes away: listed as missing, and the panel says the default plays.
    rig.sound->set(test::soundWith("a", {{"a", "Speakers", false, 80}}));
    rig.sound->fireChange();
    QTRY_COMPARE_WITH_TIMEOUT(rig.panel()->text(), QStringLiteral("所选输出不在，用默认输出"), 5000);
    // The missing sink keeps its entry, marked as absent, so the choice stays visible and
    // selected.
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->itemText(2), QStringLiteral("b（不在）"));
    QCOMPARE(list->currentIndex(), 2);
}

void TestHealthGui::failedBellIsNotified()
{
    QStringList sent;
    bool serviceThere = true;
    QSystemTrayIcon tray;
    // The sender returns whether the notification service took the message.
    FailureNotifier notifier(&tray, [&](const QString& title, const QString& body) {
        sent << title + u'|' + body;
        return serviceThere;
    });
    notifier.bellFailed("8:00:00", "cannot open a.wav");
    // The body is the key, a full-width colon, and the reason.
    QCOMPARE(sent, QStringList{"铃声未能播放|8:00:00：cannot open a.wav"});
    // Without the service the tray's balloon says it; the attempt is still made first.
    serviceThere = false;
    // With an empty key, the body is the reason alone.
    notifier.bellFailed("", "no output");
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.last(), QStringLiteral("铃声未能播放|no output"));
}

// The players each Snapcast output's server says are connected, as lingquanctl status says
// them, read off the window's thread from a control port on loopback; a zone removed on the page
// is followed at once, and without a Snapcast output nothing is shown.
void TestHealthGui::snapcastPlayersBesideTheZones()
{
    // The fake server answers with this reply: clients a and c are connected and b is not. c's
    // configured name is empty, so its host name is shown instead.
    test::FakeServer server(QByteArray(
        R"({"id":1,"jsonrpc":"2.0","result":{"server":{"groups":[)"
        R"({"stream_id":"bells","clients":[)"
        R"({"id":"a","connected":true,"config":{"name":"hall"},"host":{"name":"pi1"}},)"
        R"({"id":"b","connected":false,"config":{"name":""},"host":{"name":"pi2"}},)"
        R"({"id":"c","connected":true,"config":{"name":""},"host":{"name":"canteen"}}]}],)"
        R"("server":{},"streams":[{"id":"bells","uri":{"scheme":"pipe","path":"/f","query":{}}}]}}})"
        "\r\n"));
    // A port that is bound and then released at the end of the block, so nothing listens on it and
    // connecting is refused.
    quint16 down = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        down = probe.serverPort();
    }
    const QString bells = QStringLiteral("snapcast:127.0.0.1:%1/bells").arg(server.port());
    const QString gone = QStringLiteral("snapcast:127.0.0.1:%1/bells").arg(down);
    Rig rig;
    Zones zones(rig.folder.config());
    // The local output "a" shares a zone with a Snapcast output, but only Snapcast outputs are
    // listed.
    QVERIFY(zones.set("操场", {*OutputAddress::parse("a"), *OutputAddress::parse(bells)}));
    QVERIFY(zones.set("宿舍", {*OutputAddress::parse(gone)}));
    ServerSnapcastSource source(1000);
    // The window is shown so that visibility and item geometry are real.
    rig.window.show();
    rig.health->showSnapcast(source);

    auto* group = test::child<QGroupBox>(rig.page, "grpSnapcast");
    auto* list = test::child<QListWidget>(rig.page, "lvSnapcast");
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 5000);
    QVERIFY(group->isVisible());
    // Each output on two lines: its address, then what its server says.
    QCOMPARE(list->item(0)->text(), bells + QStringLiteral("\n已连接 2/3：hall, canteen"));
    QCOMPARE(list->item(0)->toolTip(),
             bells + QStringLiteral(" 2 of 3 clients connected (hall, canteen)"));
    QVERIFY2(list->item(1)->text().startsWith(gone + u'\n'), qPrintable(list->item(1)->text()));
    QVERIFY2(list->item(1)->text().endsWith(QStringLiteral("无法连接（Connection refused）")),
             qPrintable(list->item(1)->text()));
    // The whole of it in sight: wrapped, not scrolled.
    QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // An item taller than three lines of text shows that its text wraps instead of scrolling.
    QTRY_VERIFY_WITH_TIMEOUT(list->visualItemRect(list->item(1)).height() > 3 * list->fontMetrics().height(), 5000);
    const QRect shown = list->visualItemRect(list->item(1));
    QVERIFY(shown.width() <= list->viewport()->width() && shown.bottom() < list->viewport()->height());
    // What the status warns of stands out, and is said where people look as a muted output is.
    QCOMPARE(list->item(1)->foreground().color(), QColor(Qt::red));
    QCOMPARE(list->item(0)->foreground().style(), Qt::NoBrush);
    const QString unreachable = QStringLiteral("Snapcast 无应答：127.0.0.1:%1/bells").arg(down);
    // The unreachable server is reported in the panel alongside the other warnings.
    QCOMPARE(rig.panel()->text(), unreachable);
    QVERIFY(rig.panel()->isVisibleTo(&rig.window));
    QVERIFY2(rig.tray.toolTip().endsWith(unreachable), qPrintable(rig.tray.toolTip()));

    // Removed through the zones group: the list follows without waiting for the minute.
    const auto remove = [&](const QString& name) {
        test::child<QLineEdit>(rig.page, "edtZoneName")->setText(name);
        // Queues the OK answer for the confirmation the remove button asks for.
        rig.prompter.answers << Prompter::Answer::Ok;
        test::child<QPushButton>(rig.page, "btnZoneRemove")->click();
    };
    remove("宿舍");
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 5000);
    QVERIFY(list->item(0)->text().startsWith(bells + u'\n'));
    // With the unreachable output gone, its warning leaves the panel.
    QCOMPARE(rig.panel()->text(), QString());
    remove("操场");
    // With no Snapcast output left in any zone, the group hides.
    QTRY_VERIFY_WITH_TIMEOUT(!group->isVisible(), 5000);
    QCOMPARE(list->count(), 0);
}

QTEST_MAIN(TestHealthGui)
#include "tst_health_gui.moc"
