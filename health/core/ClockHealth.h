#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

namespace lq::health {

// The kernel's own view of its clock (adjtimex, read-only).
struct KernelClock
{
    bool synchronised = false;
    qint64 estErrorUs = 0; // the kernel's estimate of its error
    qint64 maxErrorUs = 0; // its bound
};

// What is known about the system clock at one moment. Every part may be missing: a container
// without timedated, no time server named, a kernel call refused.
struct ClockState
{
    std::optional<KernelClock> kernel;
    std::optional<bool> ntpSynchronized; // timedated's NTPSynchronized
    std::optional<double> offsetSeconds; // against the named time server (server minus local)
    QDateTime checkedAt;

    // False when any source says unsynchronised; true when one says synchronised and none
    // disagrees; unknown when none answered.
    std::optional<bool> synchronised() const;
    // The offset when measured, else the kernel's error estimate (never negative), else unknown.
    std::optional<double> offsetOrError() const;
    bool operator==(const ClockState& o) const;
};

// Above this the status bar shows the offset itself instead of the plain warning.
inline constexpr double kOffsetWarnSeconds = 1.0;

// The status bar's warning: "时钟未同步", or "时钟偏差 +1.5 秒" when an offset over a second is
// known; empty when the clock is fine or nothing is known.
QString clockWarning(const ClockState& state);
// For the journal and lingquanctl: "synchronised, error 0.004 s", "unsynchronised",
// "offset +1.500 s", "unknown".
QString clockSummary(const ClockState& state);

// Finds steps of the wall clock while the program runs: between two samples the wall clock
// must advance as much as a clock that is never set (the boot-time clock, which also runs
// through suspend). Comparing neighbouring samples only, so a slow slew of a time daemon
// never adds up to a step.
class ClockStepWatch
{
public:
    static constexpr qint64 kThresholdMs = 500;
    // The wall clock's jump since the previous sample in ms (positive: forward) when it is
    // over the threshold.
    std::optional<qint64> sample(qint64 wallMs, qint64 steadyMs);

private:
    std::optional<qint64> m_wall;
    std::optional<qint64> m_steady;
};

// "+2.300 s (forward)" / "-1.000 s (backward)".
QString stepText(qint64 stepMs);

} // namespace lq::health

Q_DECLARE_METATYPE(lq::health::ClockState)
