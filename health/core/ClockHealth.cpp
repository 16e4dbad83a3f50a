/*
 * Derives an overall verdict from whichever parts of ClockState are present, turns it into the
 * status bar's warning and the summary text, and detects steps of the wall clock. synchronised()
 * combines the kernel's view and timedated's view. offsetOrError() falls back on the kernel's
 * estimate only when that verdict is true. ClockStepWatch keeps the previous pair of samples; its
 * first sample only primes it and never reports a step.
 */
#include "health/core/ClockHealth.h"

#include <cmath>

namespace lq::health {

std::optional<bool> ClockState::synchronised() const
{
    // Any source that says unsynchronised decides the verdict, even when the other source says
    // synchronised.
    if ((kernel && !kernel->synchronised) || (ntpSynchronized && !*ntpSynchronized))
        return false;
    if (kernel || ntpSynchronized)
        return true;
    return std::nullopt;
}

std::optional<double> ClockState::offsetOrError() const
{
    // A measured offset is used even when the clock is unsynchronised.
    if (offsetSeconds)
        return offsetSeconds;
    // The kernel's estimate means something only while the clock is kept synchronised.
    if (kernel && synchronised() == true)
        return double(kernel->estErrorUs) / 1e6;
    return std::nullopt;
}

bool ClockState::operator==(const ClockState& o) const
{
    const auto sameKernel = [](const std::optional<KernelClock>& a, const std::optional<KernelClock>& b) {
        if (a.has_value() != b.has_value())
            return false;
        return !a || (a->synchronised == b->synchronised && a->estErrorUs == b->estErrorUs &&
                      a->maxErrorUs == b->maxErrorUs);
    };
    // checkedAt is not compared, so a fresh probe with the same readings counts as equal, and
    // ClockMonitor::take then emits nothing.
    return sameKernel(kernel, o.kernel) && ntpSynchronized == o.ntpSynchronized && offsetSeconds == o.offsetSeconds;
}

QString clockWarning(const ClockState& state)
{
    const std::optional<double> off = state.offsetOrError();
    // The offset must exceed 1.0 s in magnitude, and an offset warning takes precedence over the
    // unsynchronised warning. The plus sign is added by hand: 1.46 becomes "+1.5" and -1.46
    // becomes "-1.5".
    if (off && std::abs(*off) > kOffsetWarnSeconds)
        return QStringLiteral("时钟偏差 %1 秒").arg(*off > 0 ? QStringLiteral("+%1").arg(*off, 0, 'f', 1)
                                                          : QString::number(*off, 'f', 1));
    if (state.synchronised() == false)
        return QStringLiteral("时钟未同步");
    return {};
}

QString clockSummary(const ClockState& state)
{
    QStringList parts;
    const std::optional<bool> sync = state.synchronised();
    if (!sync)
        parts << QStringLiteral("unknown");
    else
        parts << (*sync ? QStringLiteral("synchronised") : QStringLiteral("unsynchronised"));
    // For example, a synchronised kernel reporting 4000 µs with no measured offset gives
    // "synchronised, error 0.004 s".
    if (state.offsetSeconds)
        parts << QStringLiteral("offset %1%2 s").arg(*state.offsetSeconds >= 0 ? "+" : "").arg(*state.offsetSeconds, 0, 'f', 3);
    else if (state.kernel && sync == true)
        parts << QStringLiteral("error %1 s").arg(double(state.kernel->estErrorUs) / 1e6, 0, 'f', 3);
    return parts.join(QStringLiteral(", "));
}

std::optional<qint64> ClockStepWatch::sample(qint64 wallMs, qint64 steadyMs)
{
    std::optional<qint64> step;
    if (m_wall && m_steady) {
        // The jump is how far the wall clock advanced beyond the boot-time clock. With a previous
        // sample of (10000, 5000) and a new one of (12800, 6000), the jump is 2800 − 1000 = 1800
        // ms, which counts as a step. A jump of exactly 500 ms does not.
        const qint64 jump = (wallMs - *m_wall) - (steadyMs - *m_steady);
        if (jump > kThresholdMs || jump < -kThresholdMs)
            step = jump;
    }
    // The new pair replaces the old one every time, so each step is reported once and the next
    // comparison starts after it.
    m_wall = wallMs;
    m_steady = steadyMs;
    return step;
}

QString stepText(qint64 stepMs)
{
    // The sign comes from stepMs and the magnitude from llabs: -1000 gives "-1.000 s (backward)",
    // and 0 gives "+0.000 s (forward)".
    return QStringLiteral("%1%2 s (%3)")
        .arg(stepMs >= 0 ? "+" : "-")
        .arg(double(std::llabs(stepMs)) / 1000.0, 0, 'f', 3)
        .arg(stepMs >= 0 ? QStringLiteral("forward") : QStringLiteral("backward"));
}

} // namespace lq::health
