#pragma once

#include <QDateTime>

namespace lq {

// The wall clock, as local date and time with milliseconds. Domain code never reads the
// system time itself, so tests and benchmarks can drive it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace lq
