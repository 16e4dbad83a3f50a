#include "health/gui/HealthWindow.h"

#include "health/core/ClockMonitor.h"
#include "health/core/HealthCore.h"
#include "health/core/Pause.h"
#include "health/core/SnapcastMonitor.h"
#include "health/core/SoundMonitor.h"
#include "health/gui/FailureNotifier.h"
#include "health/gui/HealthIndicator.h"
#include "health/gui/HealthTrayMenu.h"
#include "health/gui/OutputGroup.h"
#include "health/gui/PauseGroup.h"
#include "health/gui/SnapcastGroup.h"
#include "health/gui/ZonesGroup.h"
#include "platform/core/Prompter.h"

#include <QEvent>

namespace lq::health {

HealthWindow::HealthWindow(HealthCore& core, const Clock& clock, Prompter& prompter,
                           const HealthWindowPlaces& places, std::function<QList<TimetableKeys>()> entries,
                           std::function<void(const QString& key, const QString& timetable)> ringNow,
                           QObject* parent)
    : QObject(parent)
{
    m_indicator = std::make_unique<HealthIndicator>(places.statusBar, places.tray);
    m_notifier = std::make_unique<FailureNotifier>(places.tray);
    HealthIndicator* indicator = m_indicator.get();
    connect(&core.clock(), &ClockMonitor::stateChanged, this,
            [indicator](const ClockState& s) { indicator->setClockWarning(clockWarning(s)); });
    SoundMonitor* sound = &core.sound();
    connect(sound, &SoundMonitor::stateChanged, this, [indicator, sound] { indicator->setSoundWarning(sound->warning()); });
    PauseGate* gate = &core.pause();
    connect(gate, &PauseGate::changed, this, [indicator, gate] { indicator->setPauseText(gate->statusText()); });
    indicator->setPauseText(gate->statusText());

    if (places.trayMenu) {
        m_trayMenu = std::make_unique<HealthTrayMenu>(places.trayMenu, *gate, clock, std::move(entries), std::move(ringNow));
        m_trayMenu->onRefused = [&prompter](const QString& text) { prompter.showWarning(text); };
    }
    if (places.settingsPage) {
        // Right of the holiday periods, where the page is empty.
        m_pauseGroup = new PauseGroup(*gate, clock, prompter, places.settingsPage);
        m_pauseGroup->setGeometry(QRect(368, 0, 257, 113));
        m_outputGroup = new OutputGroup(*sound, gate->configFile(), prompter, places.settingsPage);
        m_outputGroup->setGeometry(QRect(368, 120, 257, 81));
        connect(m_outputGroup, &OutputGroup::chosen, sound, &SoundMonitor::setChosenSink);
        // Below them, right of where the week's group is shown when it is.
        m_zonesGroup = new ZonesGroup(*sound, gate->configFile(), prompter, places.settingsPage);
        m_zonesGroup->setGeometry(QRect(456, 216, 300, 257));
    }
    m_settingsPage = places.settingsPage;
    m_configFile = gate->configFile();
}

HealthWindow::~HealthWindow()
{
    // The group reads the monitor, which goes with this object; the page may stay longer.
    delete m_snapcastGroup;
}

void HealthWindow::showSnapcast(SnapcastSource& source)
{
    if (m_snapcast)
        return;
    m_snapcast = std::make_unique<SnapcastMonitor>(source, m_configFile);
    SnapcastMonitor* monitor = m_snapcast.get();
    HealthIndicator* indicator = m_indicator.get();
    // A stream nobody hears is warned of where people look, as a muted output is.
    connect(monitor, &SnapcastMonitor::stateChanged, this,
            [indicator, monitor] { indicator->setSnapcastWarning(snapcastWarning(monitor->states())); });
    if (m_zonesGroup)
        connect(m_zonesGroup, &ZonesGroup::zonesChanged, monitor, &SnapcastMonitor::checkNow);
    if (m_settingsPage) {
        // Left of the zones, where the page is empty.
        m_snapcastGroup = new SnapcastGroup(*m_snapcast, m_settingsPage);
        m_snapcastGroup->setGeometry(QRect(264, 216, 185, 257));
        m_settingsPage->installEventFilter(this);
    }
    m_snapcast->start();
}

bool HealthWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Players come and go: whoever opens the page sees them as they are now, soon after.
    if (watched == m_settingsPage && event->type() == QEvent::Show && m_snapcast)
        m_snapcast->checkNow();
    return QObject::eventFilter(watched, event);
}

void HealthWindow::setNextBell(const QString& text)
{
    m_indicator->setNextBell(text);
}

void HealthWindow::bellFailed(const QString& key, const QString& why)
{
    m_notifier->bellFailed(key, why);
}

} // namespace lq::health
