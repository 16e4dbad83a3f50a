/*
 * Runs each reading on a one-thread pool and hands the result back to the monitor's thread through
 * a queued call. m_reading and m_again let only one reading run at a time, and fold any requests
 * made meanwhile into a single follow-up.
 */
#include "health/core/SnapcastMonitor.h"

#include <QPointer>

#include <utility>

namespace lq::health {

SnapcastMonitor::SnapcastMonitor(SnapcastSource& source, QString configFile, QObject* parent)
    : QObject(parent), m_source(source), m_file(std::move(configFile))
{
    // One worker, so readings never overlap.
    m_pool.setMaxThreadCount(1);
    m_timer.setInterval(kIntervalMs);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SnapcastMonitor::checkNow);
}

SnapcastMonitor::~SnapcastMonitor()
{
    // Waits for a running worker, which uses m_source, before the monitor's members go away.
    m_pool.waitForDone();
}

void SnapcastMonitor::start()
{
    m_timer.start();
    checkNow();
}

void SnapcastMonitor::checkNow()
{
    // A reading under way may have read the zones before they changed: one more after it.
    if (m_reading) {
        m_again = true;
        return;
    }
    read();
}

void SnapcastMonitor::read()
{
    m_reading = true;
    QPointer<SnapcastMonitor> self(this);
    SnapcastSource* source = &m_source;
    // The worker gets copies of the file name and the source pointer and touches no member; the
    // QPointer is checked again on the monitor's thread in case the monitor was destroyed
    // meanwhile.
    m_pool.start([self, source, file = m_file] {
        const QStringList outputs = snapcastOutputs(file);
        const QList<SnapcastState> states =
            outputs.isEmpty() ? QList<SnapcastState>() : source->read(outputs);
        QMetaObject::invokeMethod(
            self.data(),
            [self, states] {
                if (self)
                    self->take(states);
            },
            Qt::QueuedConnection);
    });
}

void SnapcastMonitor::take(const QList<SnapcastState>& states)
{
    m_reading = false;
    const bool changed = !m_has || states != m_states;
    m_states = states;
    m_has = true;
    // The follow-up starts before stateChanged, so a slot calling checkNow only sets m_again again
    // instead of starting a second reading.
    if (std::exchange(m_again, false))
        read();
    if (changed)
        Q_EMIT stateChanged();
}

} // namespace lq::health
