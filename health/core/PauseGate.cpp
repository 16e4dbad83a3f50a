// The pause's gate, apart from the pause's setting (Pause.cpp), for the same reason as
// AlarmGate.cpp: reading the setting links no timer and no meta-object of this library.
#include "health/core/Pause.h"

namespace lq::health {

PauseGate::PauseGate(QString configFile, const Clock& clock, QObject* parent)
    : QObject(parent), m_file(std::move(configFile)), m_clock(clock), m_end(clock)
{
    connect(&m_end, &MomentTimer::reached, this, &PauseGate::changed);
}

void PauseGate::reload()
{
    take(readPause(m_file));
}

bool PauseGate::set(const PauseState& state)
{
    if (!writePause(m_file, state))
        return false;
    take(state);
    return true;
}

void PauseGate::take(const PauseState& state)
{
    const bool same = state == m_state;
    m_state = state;
    armEnd();
    if (!same)
        Q_EMIT changed();
}

void PauseGate::armEnd()
{
    m_end.arm(m_state.paused ? m_state.until : QDateTime());
}

} // namespace lq::health
