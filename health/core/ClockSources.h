#pragma once

#include "health/core/ClockHealth.h"

#include <optional>

namespace lq::health {

// The kernel's synchronisation state; nothing when it cannot be read.
class KernelClockSource
{
public:
    virtual ~KernelClockSource() = default;
    virtual std::optional<KernelClock> read() = 0;
};

// Whether a time daemon keeps the clock synchronised (systemd-timedated); nothing when no
// such service answers.
class NtpSyncSource
{
public:
    virtual ~NtpSyncSource() = default;
    virtual std::optional<bool> ntpSynchronized() = 0;
};

// The wall clock's offset against a time server, in seconds (server minus local); nothing
// when no server is named or none answered in time.
class OffsetSource
{
public:
    virtual ~OffsetSource() = default;
    virtual std::optional<double> offset() = 0;
};

// adjtimex with no mode bits: it reads, it never sets.
class AdjtimexClockSource final : public KernelClockSource
{
public:
    std::optional<KernelClock> read() override;
};

// timedated's NTPSynchronized property over the system bus, with a short timeout; no answer
// where there is no system bus or no timedated (containers, non-systemd machines).
class TimedatedSource final : public NtpSyncSource
{
public:
    std::optional<bool> ntpSynchronized() override;
};

// One reading of every source that is there (any may be null). Blocks for the sources'
// timeouts at most: call it off the GUI thread.
ClockState probeClock(KernelClockSource* kernel, NtpSyncSource* ntp, OffsetSource* offset);

// The boot-time clock in ms: never set, and it runs through suspend (unlike the monotonic
// clock), so a resume is no clock step.
qint64 steadyMsecs();

} // namespace lq::health
