#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;

namespace lq {
class Clock;
namespace health {

class PauseGate;

// The tray menu's "暂停响铃" (until resumed, for an hour, for the rest of the day), "恢复响铃"
// and "立即响铃" with the schedule's entries, placed above the menu's own items.
class HealthTrayMenu : public QObject
{
    Q_OBJECT
public:
    // `entries`: the schedule's keys when the menu opens; `ringNow`: plays one as the test ring.
    HealthTrayMenu(QMenu* trayMenu, PauseGate& gate, const Clock& clock, std::function<QStringList()> entries,
                   std::function<void(const QString&)> ringNow, QObject* parent = nullptr);

    // Called when a pause could not be stored (the reason is the store's).
    std::function<void(const QString&)> onRefused;

private:
    void pause(const QDateTime& until);
    void update();

    PauseGate& m_gate;
    const Clock& m_clock;
    std::function<QStringList()> m_entries;
    std::function<void(const QString&)> m_ringNow;
    QPointer<QMenu> m_pauseMenu;
    QPointer<QAction> m_resume;
    QPointer<QMenu> m_ringMenu;
};

} // namespace health
} // namespace lq
