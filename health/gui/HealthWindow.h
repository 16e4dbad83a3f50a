#pragma once

#include "health/gui/TimetableKeys.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QStatusBar;
class QSystemTrayIcon;

namespace lq {
class Clock;
class Prompter;
namespace health {

class FailureNotifier;
class HealthCore;
class HealthIndicator;
class HealthTrayMenu;
class OutputGroup;
class PauseGroup;
class SnapcastGroup;
class SnapcastMonitor;
class SnapcastSource;
class ZonesGroup;

// Where the window program shows the health checks: the status-bar panel and the tray tooltip,
// the tray menu's pause and ring-now items, the pause, output and zone groups on the settings page
// (with the Snapcast players beside the zones), and the notification of a failed bell.
struct HealthWindowPlaces
{
    QStatusBar* statusBar = nullptr;
    QSystemTrayIcon* tray = nullptr;
    QMenu* trayMenu = nullptr;
    QWidget* settingsPage = nullptr;
};

class HealthWindow : public QObject
{
    Q_OBJECT
public:
    HealthWindow(HealthCore& core, const Clock& clock, Prompter& prompter, const HealthWindowPlaces& places,
                 std::function<QList<TimetableKeys>()> entries,
                 std::function<void(const QString& key, const QString& timetable)> ringNow,
                 QObject* parent = nullptr);
    ~HealthWindow() override;

    // The next-bell text (the tooltip's first line).
    void setNextBell(const QString& text);
    // A bell failed: told at once.
    void bellFailed(const QString& key, const QString& why);
    // The players of the zones' Snapcast outputs beside the zones, read from `source` off the
    // window's thread: at once, every minute, when a zone is changed here and when the
    // settings page is shown. An output nobody hears is a warning in the status bar and the
    // tray tooltip.
    void showSnapcast(SnapcastSource& source);

    HealthIndicator& indicator() { return *m_indicator; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<HealthIndicator> m_indicator;
    std::unique_ptr<FailureNotifier> m_notifier;
    std::unique_ptr<HealthTrayMenu> m_trayMenu;
    QPointer<PauseGroup> m_pauseGroup;
    QPointer<OutputGroup> m_outputGroup;
    QPointer<ZonesGroup> m_zonesGroup;
    QPointer<SnapcastGroup> m_snapcastGroup;
    std::unique_ptr<SnapcastMonitor> m_snapcast;
    QPointer<QWidget> m_settingsPage;
    QString m_configFile;
};

} // namespace health
} // namespace lq
