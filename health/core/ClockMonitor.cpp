#include "health/core/ClockMonitor.h"

#include <QPointer>

namespace lq::health {

ClockMonitor::ClockMonitor(std::function<ClockState()> probe, std::function<qint64()> wallMs,
                           std::function<qint64()> steadyMs, QObject* parent)
    : QObject(parent), m_probe(std::move(probe)), m_wall(std::move(wallMs)), m_steady(std::move(steadyMs))
{
    qRegisterMetaType<lq::health::ClockState>();
    m_pool.setMaxThreadCount(1);
    m_timer.setInterval(kIntervalMs);
    // Every few minutes need not be punctual: let the system bundle the wake-up with others.
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClockMonitor::checkNow);
}

ClockMonitor::~ClockMonitor()
{
    m_pool.waitForDone();
}

void ClockMonitor::start()
{
    m_timer.start();
    checkNow();
}

void ClockMonitor::checkNow()
{
    ++m_pending;
    QPointer<ClockMonitor> self(this);
    auto probe = m_probe;
    m_pool.start([self, probe] {
        const ClockState state = probe();
        // Back on the monitor's thread; dropped when the monitor has gone meanwhile.
        QMetaObject::invokeMethod(
            self.data(),
            [self, state] {
                if (self)
                    self->take(state);
            },
            Qt::QueuedConnection);
    });
}

void ClockMonitor::take(const ClockState& state)
{
    --m_pending;
    const bool changed = !m_has || !(state == m_state);
    m_state = state;
    m_has = true;
    if (changed)
        Q_EMIT stateChanged(m_state);
}

void ClockMonitor::onTick()
{
    const qint64 wall = m_wall();
    const std::optional<qint64> step = m_watch.sample(wall, m_steady());
    if (!step)
        return;
    Q_EMIT stepped(*step, QDateTime::fromMSecsSinceEpoch(wall));
    // Whoever set the clock may have synchronised it as well.
    checkNow();
}

} // namespace lq::health
