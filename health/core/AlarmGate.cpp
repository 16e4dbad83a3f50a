// The alarm's gate, apart from the alarm's file (Alarm.cpp): a command that only reads and
// writes the file (lingquanctl alarm start) then links no timer and no meta-object of this
// library, whose meta-objects bring every monitor of it along.
#include "health/core/Alarm.h"

namespace lq::health {

AlarmGate::AlarmGate(QString file, const Clock& clock, QObject* parent)
    : QObject(parent), m_file(std::move(file)), m_clock(clock), m_end(clock)
{
    connect(&m_end, &MomentTimer::reached, this, &AlarmGate::changed);
}

void AlarmGate::reload()
{
    QString error;
    const AlarmState state = readAlarm(m_file, &error);
    take(state, error);
}

void AlarmGate::take(const AlarmState& state, const QString& error)
{
    const bool same = state == m_state;
    m_state = state;
    m_error = error;
    armEnd();
    if (!same)
        Q_EMIT changed();
}

void AlarmGate::armEnd()
{
    m_end.arm(m_state.running ? m_state.until : QDateTime());
}

} // namespace lq::health
