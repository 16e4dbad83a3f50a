#pragma once

#include "health/core/SnapcastHealth.h"

namespace lq::health {

// Asks each output's server for its status over the server's control port; outputs on the same
// server share one question. Each question is bounded by `timeoutMs`.
class ServerSnapcastSource final : public SnapcastSource
{
public:
    explicit ServerSnapcastSource(int timeoutMs = 1500) : m_timeoutMs(timeoutMs) {}
    QList<SnapcastState> read(const QStringList& outputs) override;

private:
    const int m_timeoutMs;
};

} // namespace lq::health
