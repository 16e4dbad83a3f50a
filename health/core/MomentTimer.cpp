#include "health/core/MomentTimer.h"

namespace lq::health {

MomentTimer::MomentTimer(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_clock.now() < m_moment)
            startTimer();
        else
            Q_EMIT reached();
    });
}

void MomentTimer::arm(const QDateTime& moment)
{
    m_moment = moment;
    m_timer.stop();
    if (moment.isValid())
        startTimer();
}

void MomentTimer::stop()
{
    m_timer.stop();
}

void MomentTimer::startTimer()
{
    const qint64 ms = m_clock.now().msecsTo(m_moment);
    if (ms <= 0)
        return;
    // A few milliseconds past it, so the wall clock read at the timeout has got there.
    m_timer.start(int(qMin<qint64>(ms + 5, kLongestWaitMs)));
}

} // namespace lq::health
