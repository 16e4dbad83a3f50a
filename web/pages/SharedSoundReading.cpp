#include "web/pages/SharedSoundReading.h"

namespace lq::web {

health::SoundState SharedSoundReading::read()
{
    const auto fresh = [this]() -> std::optional<health::SoundState> {
        std::lock_guard lock(m_mutex);
        if (m_age.isValid() && m_age.elapsed() < m_freshMs)
            return m_state;
        return std::nullopt;
    };
    if (auto state = fresh())
        return *state;
    std::lock_guard reading(m_reading);
    // Whoever held the read before us may have just answered the same question.
    if (auto state = fresh())
        return *state;
    health::SoundState state = m_source->read();
    std::lock_guard lock(m_mutex);
    m_state = state;
    m_age.start();
    return state;
}

bool SharedSoundReading::nearBell(const std::optional<QDateTime>& nextBell, const QDateTime& now)
{
    if (!nextBell || !nextBell->isValid())
        return false;
    const qint64 ahead = now.msecsTo(*nextBell);
    return ahead <= kQuietBeforeMs && ahead > -1000;
}

health::SoundState SharedSoundReading::readAround(const std::optional<QDateTime>& nextBell, const QDateTime& now)
{
    if (nearBell(nextBell, now)) {
        std::lock_guard lock(m_mutex);
        if (m_age.isValid())
            return m_state;
    }
    return read();
}

} // namespace lq::web
