/*
 * Checks the main window against a FakeClock, with one window built per test: its fixed frame and
 * font, the tab pages and their order, the about text, the status bar panels and their clock, the
 * tray icon and its quit action, and what closing or minimising does with and without a tray.
 * Widgets are looked up by object name through findChild, so these names are a contract with
 * MainWindow. Tests that hide to the tray first inject setTrayAvailableCheck, so the result does
 * not depend on the desktop the test runs on. The last test hands in MainWindowParts and checks
 * where the window places each part.
 */
#include "app/Application.h"
#include "app/MainWindow.h"
#include "tests/support/FakeClock.h"

#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QtTest>

using lq::MainWindow;
using lq::MainWindowParts;
using lq::test::FakeClock;

class TestMainWindow : public QObject
{
    Q_OBJECT

    static QGroupBox* group(const char* name)
    {
        // The box has no parent until MainWindow adopts it through MainWindowParts; the name set
        // here is what partsArePlacedOnTheirPages later finds it by.
        auto* g = new QGroupBox;
        g->setObjectName(QString::fromLatin1(name));
        return g;
    }

private Q_SLOTS:
    // Runs the program's own application setup once, before any window exists, so the display name
    // and quitOnLastWindowClosed checked below come from it.
    void initTestCase() { lq::setUpApplication(*qApp); }

    void applicationTitleAndCaption()
    {
        FakeClock clock;
        MainWindow w(clock);
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("铃泉MP3音乐定时播放器"));
        // The title is the display name followed directly by the version, with no separator.
        QCOMPARE(w.windowTitle(), QStringLiteral("铃泉MP3音乐定时播放器2.0.0.27 Beta1"));
        // Hiding to the tray must not end the program when a later box closes.
        QVERIFY(!qApp->quitOnLastWindowClosed());
        QVERIFY(!w.windowIcon().isNull());
    }

    void frameIsFixedWithoutMaximise()
    {
        FakeClock clock;
        MainWindow w(clock);
        // Equal minimum and maximum sizes pin the frame at 767 by 562, which is the 543-pixel tab
        // widget plus the 19-pixel status bar checked below.
        QCOMPARE(w.minimumSize(), QSize(767, 562));
        QCOMPARE(w.maximumSize(), QSize(767, 562));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(w.font().family(), QStringLiteral("新宋体"));
        QCOMPARE(w.font().pointSize(), 9);
        w.show();
        // Child geometry settles only once the window is shown and exposed, so the layout checks
        // must come after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&w, 5000));
        auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        QVERIFY(tabs);
        QCOMPARE(tabs->geometry(), QRect(0, 0, 767, 543));
        QCOMPARE(w.statusBar()->objectName(), QStringLiteral("statMain"));
        QCOMPARE(w.statusBar()->geometry(), QRect(0, 543, 767, 19));
    }

    void tabsInDesignedOrderWithPurviewNeverShown()
    {
        FakeClock clock;
        MainWindow w(clock);
        auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        QVERIFY(tabs);
        // Parallel lists indexed by tab position: names[i] is the page object name and captions[i]
        // is its tab text.
        const QStringList names{"tsplaylist", "tslib", "tsSet", "tspurview", "ts3"};
        const QStringList captions{"定时时间列表", "音频库", "基本设置", "权限管理", "关于"};
        QCOMPARE(tabs->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(tabs->widget(i)->objectName(), names[i]);
            QCOMPARE(tabs->tabText(i), captions[i]);
            // Every page except tspurview is visible; the hidden page still holds index 3, so ts3
            // stays at index 4.
            QCOMPARE(tabs->isTabVisible(i), names[i] != QLatin1String("tspurview"));
        }
        // The first page, the schedule list, is current when the window opens.
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tsplaylist"));
    }

    void aboutTextHasItsThirtyOneLines()
    {
        FakeClock clock;
        MainWindow w(clock);
        auto* mmo3 = w.findChild<QPlainTextEdit*>(QStringLiteral("mmo3"));
        QVERIFY(mmo3);
        QVERIFY(mmo3->isReadOnly());
        QCOMPARE(mmo3->parentWidget()->objectName(), QStringLiteral("ts3"));
        // Splitting on newline keeps empty pieces, so blank lines are counted; 31 pieces means 30
        // line breaks.
        const QStringList lines = mmo3->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 31);
        const QList<int> empty{0, 1, 2, 4, 7, 9, 11, 13, 15, 17, 18, 20, 22, 24, 26, 28};
        for (int i : empty)
            QVERIFY2(lines[i].isEmpty(), qPrintable(QStringLiteral("line %1").arg(i + 1)));
        QCOMPARE(lines[3], QStringLiteral("软件功能简介："));
        QCOMPARE(lines[5],
                 QStringLiteral("1、根据设定的时间自动播放，可以自由方便的设置多个时间段，每个时间段可设置"));
        QCOMPARE(lines[6], QStringLiteral("多首音乐，并可设置循环播放次数。"));
        QCOMPARE(lines[8],
                 QStringLiteral("2、同时可设置节假日不播放，按日、周、月、指定日期、临时一次播放。"));
        QCOMPARE(lines[10], QStringLiteral("3、定时关机。"));
        QCOMPARE(lines[12], QStringLiteral("4、支持顺序、随机播放。"));
        QCOMPARE(lines[14], QStringLiteral("5、支持目录播放。"));
        QCOMPARE(lines[16], QStringLiteral("6、支持音频库管理。"));
        QCOMPARE(lines[19], QStringLiteral("软件使用步骤："));
        QCOMPARE(lines[21], QStringLiteral("1、设置音频库。"));
        QCOMPARE(lines[23], QStringLiteral("2、设置定时时间列表"));
        QCOMPARE(lines[25], QStringLiteral("3、设定节假日。"));
        QCOMPARE(lines[27], QStringLiteral("4、完全设置好后，建议退出软件重新打开。"));
        // The last two lines are checked only for being non-empty; their text is not compared.
        QVERIFY(!lines[29].isEmpty());
        QVERIFY(!lines[30].isEmpty());
    }

    void statusBarPanelsAndPlaybackStatus()
    {
        FakeClock clock;
        MainWindow w(clock);
        auto* p0 = w.findChild<QLabel*>(QStringLiteral("statMainPanel0"));
        auto* p1 = w.findChild<QLabel*>(QStringLiteral("statMainPanel1"));
        QVERIFY(p0 && p1);
        QCOMPARE(p0->parentWidget(), w.statusBar());
        // The clock panel is 180 pixels wide and the status panel 160, before any text widens
        // them.
        QCOMPARE(p0->width(), 180);
        QCOMPARE(p1->width(), 160);
        // The clock panel stays empty until updateClock or the timer first runs.
        QVERIFY(p0->text().isEmpty());

        // The same text goes into panel 1 and into the status bar's tooltip.
        w.setPlaybackStatus(QStringLiteral("正在播放/音乐/上课铃.mp3"));
        QCOMPARE(p1->text(), QStringLiteral("正在播放/音乐/上课铃.mp3"));
        QCOMPARE(w.statusBar()->toolTip(), QStringLiteral("正在播放/音乐/上课铃.mp3"));
        // The clock panel is not touched by the status.
        QVERIFY(p0->text().isEmpty());
    }

    void clockShowsLocalDateAndLongTime()
    {
        // The fake clock is fixed at 7:59:58, so the panel text can be predicted exactly.
        FakeClock clock(QDateTime(QDate(2024, 9, 2), QTime(7, 59, 58)));
        MainWindow w(clock);
        auto* p0 = w.findChild<QLabel*>(QStringLiteral("statMainPanel0"));
        QVERIFY(p0);
        // Updates the panel directly instead of waiting up to a second for tmrSystem.
        w.updateClock();
        const QLocale l = QLocale::system();
        // The long time format without a time zone: the clock shows the time of day only.
        QVERIFY(p0->text().startsWith(QStringLiteral("当前时间：") +
                                      l.toString(QDate(2024, 9, 2), QLocale::ShortFormat) + u' '));
        // Uses contains rather than an exact match, because the date and time formats follow the
        // system locale.
        QVERIFY2(p0->text().contains(QStringLiteral("7:59:58")), qPrintable(p0->text()));
        // The long time format may append a zone name; this checks that it has been stripped.
        QVERIFY2(!p0->text().contains(QStringLiteral("UTC")), qPrintable(p0->text()));
        // At least the designed width, grown so the text is never cut off; of fixed size, so a
        // new text repaints the panel without laying out the status bar again.
        QVERIFY(p0->minimumWidth() >= 180);
        QCOMPARE(p0->maximumWidth(), p0->minimumWidth());
        // Opaque: repainting it does not repaint the status bar behind it.
        QVERIFY(p0->autoFillBackground());
        QVERIFY2(p0->fontMetrics().horizontalAdvance(p0->text()) <= p0->maximumWidth(), qPrintable(p0->text()));
        // A date and a time whose fields all have two digits, used as a wide case: it shows that
        // the fixed width fits any time of day, not only the current one.
        const QString widest = QStringLiteral("当前时间：") + l.toString(QDate(2000, 12, 28), QLocale::ShortFormat) +
                               u' ' + l.toString(QTime(23, 58, 58), QLocale::LongFormat).remove(QStringLiteral(" UTC"));
        QVERIFY(p0->fontMetrics().horizontalAdvance(widest) <= p0->maximumWidth());
        QVERIFY(p0->text().startsWith(QStringLiteral("当前时间：")));

        // tmrSystem keeps it current once a second.
        auto* timer = w.findChild<QTimer*>(QStringLiteral("tmrSystem"));
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        // Only the running timer can move the clock three seconds forward on the panel, since
        // nothing else calls updateClock here; the 3000 ms retry covers one 1000 ms interval.
        clock.set(QDateTime(QDate(2024, 9, 2), QTime(8, 0, 1)));
        QTRY_VERIFY_WITH_TIMEOUT(p0->text().contains(QStringLiteral("8:00:01")), 3000);

        // Driven by the caller's once-a-second wake-up: each call brings it up to date, and the
        // own timer is put off beyond the next call, so it never wakes the program beside them.
        clock.set(QDateTime(QDate(2024, 9, 2), QTime(8, 0, 2)));
        // A caller's tick updates the panel at once and restarts the timer with a longer interval.
        w.clockTick();
        QVERIFY2(p0->text().contains(QStringLiteral("8:00:02")), qPrintable(p0->text()));
        QVERIFY(timer->isActive());
        QVERIFY(timer->interval() > 1000);
        QVERIFY(timer->remainingTime() > 1000);
        // Should the calls stop, the own timer still keeps it current.
        clock.set(QDateTime(QDate(2024, 9, 2), QTime(8, 0, 3)));
        // With no further clockTick calls, the lengthened timer still fires within the 3000 ms
        // bound and shows 8:00:03.
        QTRY_VERIFY_WITH_TIMEOUT(p0->text().contains(QStringLiteral("8:00:03")), 3000);

        // In the tray nobody sees it: it stands still, and is current again when the window
        // comes back.
        w.show();
        // Injecting the check makes hideToTray hide the window even on a desktop that has no tray.
        w.setTrayAvailableCheck([] { return true; });
        w.hideToTray();
        QVERIFY(w.isHidden());
        clock.set(QDateTime(QDate(2024, 9, 2), QTime(8, 0, 5)));
        w.updateClock();
        // While the window is hidden, updateClock leaves 8:00:03 on the panel even though the
        // clock reads 8:00:05.
        QVERIFY2(p0->text().contains(QStringLiteral("8:00:03")), qPrintable(p0->text()));
        w.restoreFromTray();
        // Restoring brings the panel up to date at once, without waiting for the timer.
        QVERIFY2(p0->text().contains(QStringLiteral("8:00:05")), qPrintable(p0->text()));
    }

    void trayMenuHasOnlyQuitBelowASeparator()
    {
        FakeClock clock;
        MainWindow w(clock);
        QSystemTrayIcon* tray = w.trayIcon();
        QVERIFY(tray);
        QCOMPARE(tray->contextMenu(), w.trayMenu());
        QVERIFY(!tray->icon().isNull());
        // The tray tooltip is empty in a bare window.
        QVERIFY(tray->toolTip().isEmpty());
        const QList<QAction*> actions = w.trayMenu()->actions();
        QCOMPARE(actions.size(), 2);
        QVERIFY(actions[0]->isSeparator());
        QCOMPARE(actions[1]->text(), QStringLiteral("退出"));
        // The quit test finds this action by the object name N4.
        QCOMPARE(actions[1]->objectName(), QStringLiteral("N4"));

        QSignalSpy quit(&w, &MainWindow::quitRequested);
        actions[1]->trigger();
        // Triggering the action emits quitRequested exactly once; the window itself does not
        // close.
        QCOMPARE(quit.count(), 1);
    }

    void quitEndsTheEventLoopShownOrHidden_data()
    {
        // Each row runs the quit test once, either with the window shown or after hiding it to the
        // tray.
        QTest::addColumn<bool>("hidden");
        QTest::newRow("window shown") << false;
        QTest::newRow("window in the tray") << true;
    }
    void quitEndsTheEventLoopShownOrHidden()
    {
        // The window refuses every close request; "退出" must end the program all the same.
        QFETCH(bool, hidden);
        FakeClock clock;
        MainWindow w(clock);
        w.setTrayAvailableCheck([] { return true; });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 5000));
        if (hidden)
            w.hideToTray();
        // findChild only searches the menu's QObject children, so an action owned by another
        // object is found by scanning the menu's actions instead.
        QAction* quit = w.trayMenu()->findChild<QAction*>(QStringLiteral("N4"));
        if (!quit) {
            for (QAction* a : w.trayMenu()->actions())
                if (a->objectName() == u"N4")
                    quit = a;
        }
        QVERIFY(quit);
        // Queued with zero delay so it fires only after exec() below has started the loop;
        // QCoreApplication::exit has no effect before a loop is running.
        QTimer::singleShot(0, quit, &QAction::trigger);
        // A bound: a refused quit would leave exec() running; this ends it with another code.
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(7); });
        // Exit code 0 means the quit action ended the loop; 7 means only the five-second bound
        // did.
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    void closeRequestHidesToTheTray()
    {
        FakeClock clock;
        MainWindow w(clock);
        w.setTrayAvailableCheck([] { return true; });
        QSignalSpy quit(&w, &MainWindow::quitRequested);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 5000));
        // close() returns false because the close event is ignored and the window hides to the
        // tray instead.
        QVERIFY(!w.close());
        QVERIFY(w.isHidden());
        QCOMPARE(quit.count(), 0);

        // A double-click on the tray icon brings it back.
        Q_EMIT w.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 3000);
        // Restoring must also undo any minimised state, not just make the window visible.
        QVERIFY(!w.isMinimized());
        // A single click does nothing.
        w.hideToTray();
        // Trigger is the single-click reason; the window must stay hidden afterwards.
        Q_EMIT w.trayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isHidden());
    }

    void closeRequestMinimisesWithoutATray()
    {
        FakeClock clock;
        MainWindow w(clock);
        // When no tray is reported, a close request minimises the window instead of hiding it.
        w.setTrayAvailableCheck([] { return false; });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 5000));
        QVERIFY(!w.close());
        // Still there to come back to through the taskbar.
        QVERIFY(w.isVisible());
        // Minimising goes through the window system, so the state is polled for up to three
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(w.isMinimized(), 3000);
    }

    void minimiseHidesToTheTray()
    {
        FakeClock clock;
        MainWindow w(clock);
        w.setTrayAvailableCheck([] { return true; });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 5000));
        // Changing the state to minimised, rather than calling hideToTray, must hide the window to
        // the tray as well.
        w.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY_WITH_TIMEOUT(w.isHidden(), 3000);
        w.restoreFromTray();
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible() && !w.isMinimized(), 3000);
    }

    void partsArePlacedOnTheirPages()
    {
        FakeClock clock;
        // Each part is created without a parent and handed over; the test keeps the raw pointers
        // to check where MainWindow put them.
        MainWindowParts parts;
        auto* schedule = new QWidget;
        auto* library = new QWidget;
        auto* users = new QWidget;
        parts.scheduleTab = schedule;
        parts.libraryTab = library;
        parts.usersTab = users;
        parts.holidayGroup = group("grp3");
        parts.autoStartGroup = group("grp1");
        parts.weekGroup = group("grp2");
        parts.shutdownGroup = group("grp4");
        parts.securityGroup = group("grp7");
        MainWindow w(clock, parts);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 5000));

        QCOMPARE(schedule->parentWidget()->objectName(), QStringLiteral("tsplaylist"));
        QCOMPARE(library->parentWidget()->objectName(), QStringLiteral("tslib"));
        QCOMPARE(users->parentWidget()->objectName(), QStringLiteral("tspurview"));
        // The schedule widget fills its whole page.
        QCOMPARE(schedule->geometry(), schedule->parentWidget()->rect());

        auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        // The library page is laid out only once it is current, so its geometry is compared after
        // switching, with a retry.
        tabs->setCurrentWidget(library->parentWidget());
        QTRY_COMPARE_WITH_TIMEOUT(library->geometry(), library->parentWidget()->rect(), 3000);

        struct Expect
        {
            const char* name;
            QRect place;
            bool visible;
        };
        // The expected place inside tsSet and the visibility of each group, by object name; grp2
        // and grp7 are positioned but kept hidden.
        const Expect groups[] = {{"grp3", {1, 0, 360, 209}, true},
                                 {"grp1", {0, 216, 257, 57}, true},
                                 {"grp2", {264, 216, 185, 209}, false},
                                 {"grp4", {0, 280, 257, 81}, true},
                                 {"grp7", {0, 368, 257, 105}, false}};
        QWidget* tsSet = w.findChild<QWidget*>(QStringLiteral("tsSet"));
        // Making tsSet current ensures isVisible reflects each group's own visibility, not that of
        // a hidden page.
        tabs->setCurrentWidget(tsSet);
        for (const Expect& e : groups) {
            auto* g = w.findChild<QGroupBox*>(QString::fromLatin1(e.name));
            QVERIFY2(g, e.name);
            QCOMPARE(g->parentWidget(), tsSet);
            QCOMPARE(g->geometry(), e.place);
            QCOMPARE(g->isVisible(), e.visible);
        }
    }
};

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
