/*
 * Adds pause, resume and ring-now entries to an existing tray menu and keeps them in step with the
 * pause gate. Each pause choice hands an end time to the gate and reports a failed store through
 * onRefused. The gate's changed signal drives update, which shows resume only while a pause holds
 * and retitles the pause submenu with the gate's status. The ring-now submenu is rebuilt from the
 * entries callback each time it opens.
 */
#include "health/gui/HealthTrayMenu.h"

#include "health/core/Pause.h"
#include "storage/ini/IniStore.h"

#include <QMenu>

namespace lq::health {

HealthTrayMenu::HealthTrayMenu(QMenu* trayMenu, PauseGate& gate, const Clock& clock, Entries entries,
                               RingNow ringNow, QObject* parent)
    : QObject(parent), m_gate(gate), m_clock(clock), m_entries(std::move(entries)),
      m_ringNow(std::move(ringNow))
{
    // On an empty menu value(0) yields null, and inserting before null appends, so the new items
    // land above whatever the menu already holds.
    QAction* before = trayMenu->actions().value(0);

    m_ringMenu = new QMenu(QStringLiteral("立即响铃"), trayMenu);
    m_ringMenu->setObjectName(QStringLiteral("mnuRingNow"));
    // Filled as it opens, so it lists the schedule as it is then.
    connect(m_ringMenu, &QMenu::aboutToShow, this, &HealthTrayMenu::fillRingMenu);
    trayMenu->insertMenu(before, m_ringMenu);

    m_pauseMenu = new QMenu(QStringLiteral("暂停响铃"), trayMenu);
    m_pauseMenu->setObjectName(QStringLiteral("mnuPause"));
    QAction* open = m_pauseMenu->addAction(QStringLiteral("直到恢复"));
    open->setObjectName(QStringLiteral("actPauseOpen"));
    // An invalid QDateTime stands for a pause with no end time.
    connect(open, &QAction::triggered, this, [this] { pause(QDateTime()); });
    QAction* hour = m_pauseMenu->addAction(QStringLiteral("一小时"));
    hour->setObjectName(QStringLiteral("actPauseHour"));
    connect(hour, &QAction::triggered, this, [this] { pause(m_clock.now().addSecs(3600)); });
    QAction* day = m_pauseMenu->addAction(QStringLiteral("至今天结束"));
    day->setObjectName(QStringLiteral("actPauseDay"));
    connect(day, &QAction::triggered, this,
            [this] { pause(QDateTime(m_clock.now().date().addDays(1), QTime(0, 0))); });
    trayMenu->insertMenu(before, m_pauseMenu);

    m_resume = new QAction(QStringLiteral("恢复响铃"), trayMenu);
    m_resume->setObjectName(QStringLiteral("actResume"));
    connect(m_resume, &QAction::triggered, this, [this] {
        // onRefused is optional; when it is unset, a refused resume goes unreported.
        if (!m_gate.resume() && onRefused)
            onRefused(ini::writeFailureText(m_gate.configFile()));
    });
    trayMenu->insertAction(before, m_resume);

    connect(&m_gate, &PauseGate::changed, this, &HealthTrayMenu::update);
    update();
}

void HealthTrayMenu::fillRingMenu()
{
    // The submenus of the last opening go with their actions.
    for (QMenu* old : m_ringMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    m_ringMenu->clear();
    const QList<TimetableKeys> tables = m_entries();
    // A single timetable is listed flat, without a submenu. With zero timetables the loop adds
    // nothing, and the disabled placeholder follows.
    if (tables.size() == 1) {
        addKeys(m_ringMenu, tables.first());
        return;
    }
    // Several timetables share their times: each entry is chosen under its timetable.
    for (const TimetableKeys& table : tables)
        addKeys(m_ringMenu->addMenu(table.timetable), table);
    if (tables.isEmpty())
        m_ringMenu->addAction(QStringLiteral("（无）"))->setEnabled(false);
}

void HealthTrayMenu::addKeys(QMenu* menu, const TimetableKeys& table)
{
    for (const QString& key : table.keys) {
        QAction* a = menu->addAction(key);
        connect(a, &QAction::triggered, this,
                [this, key, timetable = table.timetable] { m_ringNow(key, timetable); });
    }
    if (table.keys.isEmpty())
        menu->addAction(QStringLiteral("（无）"))->setEnabled(false);
}

void HealthTrayMenu::pause(const QDateTime& until)
{
    if (!m_gate.set(PauseState{true, until}) && onRefused)
        onRefused(ini::writeFailureText(m_gate.configFile()));
}

void HealthTrayMenu::update()
{
    const bool paused = m_gate.holdsAt(m_clock.now());
    m_resume->setVisible(paused);
    m_pauseMenu->menuAction()->setText(paused ? m_gate.statusText() : QStringLiteral("暂停响铃"));
}

} // namespace lq::health
