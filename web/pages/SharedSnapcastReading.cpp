#include "web/pages/SharedSnapcastReading.h"

#include <optional>

namespace lq::web {

QList<health::SnapcastState> SharedSnapcastReading::read(const QStringList& outputs)
{
    if (outputs.isEmpty())
        return {};
    // Kept for the outputs asked: a zone changed meanwhile is read anew at once.
    const auto fresh = [this, &outputs]() -> std::optional<QList<health::SnapcastState>> {
        std::lock_guard lock(m_mutex);
        if (m_age.isValid() && m_age.elapsed() < m_freshMs && m_outputs == outputs)
            return m_states;
        return std::nullopt;
    };
    if (auto states = fresh())
        return *states;
    std::lock_guard reading(m_reading);
    // Whoever held the reading before us may have just answered the same question.
    if (auto states = fresh())
        return *states;
    QList<health::SnapcastState> states = m_source->read(outputs);
    std::lock_guard lock(m_mutex);
    m_outputs = outputs;
    m_states = states;
    m_age.start();
    return states;
}

} // namespace lq::web
