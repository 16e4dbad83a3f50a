#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lq {
class Clock;
class Scheduler;
namespace journal {
class Journal;
}

namespace health {

class AlarmGate;
class ClockMonitor;
class SoundMonitor;

// The health lines of the ring journal.
namespace event {
inline const QString kClockStep = QStringLiteral("clock-step");
inline const QString kClock = QStringLiteral("clock");
inline const QString kSound = QStringLiteral("sound");
} // namespace event

// Writes what the health checks found to the ring journal: each clock step with its size and
// direction, the clock's synchronisation when it changes, the sound output's problems when
// they change, and each bell held back by a pause as silent with reason "paused" (by the alarm:
// "alarm").
class HealthRecorder : public QObject
{
    Q_OBJECT
public:
    HealthRecorder(journal::Journal& journal, const Clock& clock, QObject* parent = nullptr);

    // Each bell the hold-back check held back, noted "alarm" when `alarm` runs at its second
    // and "paused" otherwise.
    void watch(Scheduler& scheduler, const AlarmGate* alarm = nullptr);
    void watch(ClockMonitor& monitor);
    void watch(SoundMonitor& monitor);
    // What the start line already said: only changes from it get lines of their own.
    void seed(std::optional<bool> synchronised, const QStringList& soundProblems);

private:
    void write(const QString& event, const QString& note);

    journal::Journal& m_journal;
    const Clock& m_clock;
    std::optional<std::optional<bool>> m_lastSync;
    std::optional<QStringList> m_lastSound;
};

// The program's start line: `caption`, then what is wrong with the sound output when it is
// known ("muted", "volume 5 %", "no sound server").
QString startNote(const QString& caption, const QStringList& soundProblems);

} // namespace health
} // namespace lq
