#pragma once

#include "platform/core/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace lq::health {

// Tells when the wall clock reaches a moment (the end of a pause or of an alarm). Timers run by
// the monotonic clock and the wall clock may be set meanwhile, so it looks at the wall clock
// whenever it fires, and at least every minute, and tells only once the moment has come. (The
// due check asks the pause and the alarm at each bell: this tells only those who show them.)
class MomentTimer : public QObject
{
    Q_OBJECT
public:
    explicit MomentTimer(const Clock& clock, QObject* parent = nullptr);

    // Waits for `moment`; an invalid one, or one already passed, waits for nothing.
    void arm(const QDateTime& moment);
    void stop();
    bool isArmed() const { return m_timer.isActive(); }

    static constexpr int kLongestWaitMs = 60 * 1000;

Q_SIGNALS:
    void reached();

private:
    void startTimer();

    const Clock& m_clock;
    QDateTime m_moment;
    QTimer m_timer;
};

} // namespace lq::health
