/*
 * Runs each sound-server reading on a one-thread pool and hands the result back to the GUI thread
 * through a queued call. There take() stores it and emits stateChanged only on a difference.
 * Readings come from start(), the five-minute timer, the server's events after a 200 ms settle
 * delay, and the end of a bell's quiet window. While m_quiet runs, checkNow() defers any request
 * by setting m_readAfterQuiet, and one reading follows when the window ends.
 */
#include "health/core/SoundMonitor.h"

#include <QPointer>

#include <utility>

namespace lq::health {

SoundMonitor::SoundMonitor(SoundSource& source, QObject* parent) : QObject(parent), m_source(source)
{
    qRegisterMetaType<lq::health::SoundState>();
    // One thread runs the readings one at a time, so two connections to the server are never
    // opened at once.
    m_pool.setMaxThreadCount(1);
    m_timer.setInterval(kIntervalMs);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SoundMonitor::checkNow);
    // A volume slider dragged sends dozens of events: one reading after they settle.
    m_eventDelay.setSingleShot(true);
    m_eventDelay.setInterval(200);
    connect(&m_eventDelay, &QTimer::timeout, this, &SoundMonitor::checkNow);
    m_quiet.setSingleShot(true);
    m_quiet.setTimerType(Qt::PreciseTimer);
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        if (std::exchange(m_readAfterQuiet, false))
            read();
    });
}

SoundMonitor::~SoundMonitor()
{
    // Waits for a reading in flight, so the worker no longer uses the source once the monitor is
    // gone; its queued result is then dropped by the QPointer check.
    m_pool.waitForDone();
}

void SoundMonitor::start()
{
    QPointer<SoundMonitor> self(this);
    m_source.watch([self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->m_eventDelay.start();
            },
            Qt::QueuedConnection);
    });
    m_timer.start();
    checkNow();
}

void SoundMonitor::setChosenSink(const QString& name)
{
    if (name == m_chosen)
        return;
    m_chosen = name;
    // The same state is sent again so listeners judge the warnings against the new choice.
    if (m_has)
        Q_EMIT stateChanged(m_state);
}

void SoundMonitor::setZoneSinks(const QList<ZoneSink>& sinks)
{
    if (sinks == m_zoneSinks)
        return;
    m_zoneSinks = sinks;
    if (m_has)
        Q_EMIT stateChanged(m_state);
}

QString SoundMonitor::warning() const
{
    if (!m_has)
        return {};
    if (const QString own = soundWarning(m_state, m_chosen); !own.isEmpty())
        return own;
    QStringList gone;
    for (const ZoneSink& s : m_zoneSinks)
        if (m_state.server && !m_state.sink(s.sink))
            gone << s.sink;
    return gone.isEmpty() ? QString() : QStringLiteral("分区输出不在：") + gone.join(u'、');
}

void SoundMonitor::checkNow()
{
    if (m_quiet.isActive()) {
        m_readAfterQuiet = true;
        return;
    }
    read();
}

void SoundMonitor::keepQuietForBell(qint64 msecsToStart)
{
    // Example: a bell in 1000 ms gives a 2500 ms window; a start already past (negative) still
    // gets 1500 ms; the timer itself is capped at 60 s.
    const qint64 window = qMax<qint64>(0, msecsToStart) + kQuietAfterMs;
    // A window already running that lasts longer stays as it is.
    if (m_quiet.isActive() && m_quiet.remainingTime() >= window)
        return;
    m_quiet.start(int(qMin<qint64>(window, 60'000)));
    // After the start, a look at what the bell met.
    m_readAfterQuiet = true;
}

void SoundMonitor::read()
{
    ++m_pending;
    QPointer<SoundMonitor> self(this);
    SoundSource* source = &m_source;
    m_pool.start([self, source] {
        const SoundState state = source->read();
        QMetaObject::invokeMethod(
            self.data(),
            [self, state] {
                if (self)
                    self->take(state);
            },
            Qt::QueuedConnection);
    });
}

void SoundMonitor::take(const SoundState& state)
{
    --m_pending;
    const bool changed = !m_has || !(state == m_state);
    m_state = state;
    m_has = true;
    if (changed)
        Q_EMIT stateChanged(m_state);
}

} // namespace lq::health
