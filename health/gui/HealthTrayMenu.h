#pragma once

#include "health/gui/TimetableKeys.h"

#include <QList>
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
// and "立即响铃" with the schedule's entries (one submenu a timetable where there are several),
// placed above the menu's own items.
class HealthTrayMenu : public QObject
{
    Q_OBJECT
public:
    using Entries = std::function<QList<TimetableKeys>()>;
    using RingNow = std::function<void(const QString& key, const QString& timetable)>;
    // `entries`: the timetables' keys when the menu opens; `ringNow`: plays one as the test ring.
    HealthTrayMenu(QMenu* trayMenu, PauseGate& gate, const Clock& clock, Entries entries, RingNow ringNow,
                   QObject* parent = nullptr);

    // Called when a pause could not be stored (the reason is the store's).
    std::function<void(const QString&)> onRefused;

private:
    void pause(const QDateTime& until);
    void update();
    void fillRingMenu();
    void addKeys(QMenu* menu, const TimetableKeys& table);

    PauseGate& m_gate;
    const Clock& m_clock;
    Entries m_entries;
    RingNow m_ringNow;
    QPointer<QMenu> m_pauseMenu;
    QPointer<QAction> m_resume;
    QPointer<QMenu> m_ringMenu;
};

} // namespace health
} // namespace lq
