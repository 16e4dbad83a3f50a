#pragma once

#include "platform/core/Clock.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace Ui {
class MainWindow;
}

namespace lq {

// The module widgets the main window places. Any may be null, so the window can be built
// on its own.
struct MainWindowParts
{
    QWidget* scheduleTab = nullptr;    // fills "tsplaylist"
    QWidget* calendarTab = nullptr;    // a tab "校历" of its own ("tsCalendar"), after it
    QWidget* libraryTab = nullptr;     // fills "tslib"
    QWidget* usersTab = nullptr;       // fills "tspurview" (never shown)
    QWidget* holidayGroup = nullptr;   // "grp3" on "tsSet"
    QWidget* autoStartGroup = nullptr; // "grp1"
    QWidget* weekGroup = nullptr;      // "grp2", hidden
    QWidget* shutdownGroup = nullptr;  // "grp4"
    QWidget* securityGroup = nullptr;  // "grp7", hidden
};

// The main window: the five tabs, the status bar with the clock and the playback status, and
// the tray icon. A close request or minimising sends it to the tray; only the tray's "退出"
// ends the program.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(const Clock& clock, const MainWindowParts& parts = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Second panel and the status bar's hint.
    void setPlaybackStatus(const QString& text);
    // Third panel and the tray icon's tooltip: the next bell.
    void setNextBell(const QString& text);
    // The status clock (tmrSystem's handler; public for tests).
    void updateClock();
    // The clock brought up to date by a regular once-a-second wake-up of the caller's;
    // tmrSystem is put off at each call and takes over only when the calls stop.
    void clockTick();

    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QMenu* trayMenu() const { return m_trayMenu; }
    // Whether the desktop offers a tray to hide into; the platform's answer unless replaced.
    void setTrayAvailableCheck(std::function<bool()> check) { m_trayAvailable = std::move(check); }

    // To the tray when there is one to come back from, else just minimised.
    void hideToTray();
    void restoreFromTray();

Q_SIGNALS:
    // "退出" in the tray menu; the application quits on it.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeParts(const MainWindowParts& parts);
    void fillPage(QWidget* page, QWidget* content);
    void addCalendarTab(QWidget* content);
    void placeGroup(QWidget* group, const QRect& geometry, bool visible);
    void buildTray();

    std::unique_ptr<Ui::MainWindow> m_ui;
    const Clock& m_clock;
    QLabel* m_clockPanel = nullptr;
    QString m_clockFormat; // the locale's long time format without the time zone
    QString m_clockLocale;
    QLabel* m_statusPanel = nullptr;
    QLabel* m_nextPanel = nullptr;
    QTimer* m_systemTimer = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    std::function<bool()> m_trayAvailable;
};

} // namespace lq
