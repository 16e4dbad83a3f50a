/*
 * Serves the sound state through one kept answer; near a bell it reuses the last answer rather
 * than opening a new read.
 */
#include "web/pages/SharedSoundReading.h"

namespace lq::web {

health::SoundState SharedSoundReading::read()
{
    return m_kept.get(true, [this](bool) { return m_source->read(); });
}

bool SharedSoundReading::nearBell(const std::optional<QDateTime>& nextBell, const QDateTime& now)
{
    if (!nextBell || !nextBell->isValid())
        return false;
    const qint64 ahead = now.msecsTo(*nextBell);
    // A bell 1500 ms ahead counts, and so does one 999 ms past; one 1000 ms past no longer does.
    return ahead <= kQuietBeforeMs && ahead > -1000;
}

health::SoundState SharedSoundReading::readAround(const std::optional<QDateTime>& nextBell, const QDateTime& now)
{
    if (nearBell(nextBell, now)) {
        if (std::optional<health::SoundState> kept = m_kept.last())
            return *kept;
    }
    return read();
}

} // namespace lq::web
