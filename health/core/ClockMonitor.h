#pragma once

#include "health/core/ClockHealth.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>

namespace lq::health {

// Keeps the clock's state up to date without touching the GUI thread's time: the sources are
// read on a worker thread at start, every few minutes and after a step; the step watch rides
// on a tick the caller already has (the due check's once-a-second wake-up), so watching costs
// no wake-up of its own.
class ClockMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 5 * 60 * 1000;

    // `probe` reads the sources (blocking; run on the worker); `wallMs` reads the system's wall
    // clock (ms since the epoch) and `steadyMs` a clock that is never set. Both are the
    // machine's own, not a clock a test drives: what is watched is the system clock itself.
    ClockMonitor(std::function<ClockState()> probe, std::function<qint64()> wallMs, std::function<qint64()> steadyMs,
                 QObject* parent = nullptr);
    ~ClockMonitor() override;

    // Checks now and every kIntervalMs from now on.
    void start();
    // One check on the worker; stateChanged follows when the state differs from the last.
    void checkNow();
    // Samples both clocks; called on a wake-up the program has anyway (the due check's tick).
    void onTick();

    const ClockState& state() const { return m_state; }
    bool hasState() const { return m_has; }
    // Checks under way.
    bool isChecking() const { return m_pending > 0; }

Q_SIGNALS:
    void stateChanged(const lq::health::ClockState& state);
    // The wall clock jumped by `stepMs` (positive: forward) just before `at`.
    void stepped(qint64 stepMs, const QDateTime& at);

private:
    void take(const ClockState& state);

    std::function<ClockState()> m_probe;
    std::function<qint64()> m_wall;
    std::function<qint64()> m_steady;
    ClockStepWatch m_watch;
    ClockState m_state;
    bool m_has = false;
    int m_pending = 0;
    QTimer m_timer;
    // Declared last: gone first, waiting for a check under way.
    QThreadPool m_pool;
};

} // namespace lq::health
