/*
 * Turns the scheduler's held-back bells and the clock and sound monitors' signals into
 * ring-journal lines. It remembers the last synchronisation and the last sound problems, so a
 * repeated reading writes nothing. seed() presets both from what the start line said, so readings
 * that match it count as already written. Held-back bells are stamped with their own due second;
 * the other lines use the clock's now.
 */
#include "health/core/HealthRecorder.h"

#include "health/core/Alarm.h"
#include "health/core/ClockMonitor.h"
#include "health/core/SoundMonitor.h"
#include "journal/core/Journal.h"
#include "platform/core/Clock.h"
#include "schedule/core/Scheduler.h"

namespace lq::health {

HealthRecorder::HealthRecorder(journal::Journal& journal, const Clock& clock, QObject* parent)
    : QObject(parent), m_journal(journal), m_clock(clock)
{
}

void HealthRecorder::watch(Scheduler& scheduler, const AlarmGate* alarm)
{
    // The alarm is asked first, so a bell held by both the alarm and the pause is noted as the
    // alarm's; with no alarm gate every hold is noted paused.
    connect(&scheduler, &Scheduler::entryPaused, this,
            [this, alarm](const QString& key, const QDateTime& second) {
        const QString note =
            alarm && alarm->holdsAt(second) ? journal::kAlarmNote : journal::kPausedNote;
        m_journal.record({second, journal::event::kSilent, key, std::nullopt, {}, note});
    });
}

void HealthRecorder::watch(ClockMonitor& monitor)
{
    connect(&monitor, &ClockMonitor::stepped, this, [this](qint64 stepMs, const QDateTime& at) {
        m_journal.record({at, event::kClockStep, {}, std::nullopt, {}, stepText(stepMs)});
    });
    connect(&monitor, &ClockMonitor::stateChanged, this, [this](const ClockState& state) {
        // The error estimate changes at every reading: only the synchronisation is news.
        const std::optional<bool> sync = state.synchronised();
        // The outer optional is empty only before the first state or seed, so the first state is
        // always written; an unknown synchronisation (inner nullopt) compares like any value, e.g.
        // unset, then nullopt (written), nullopt (skipped), true (written).
        if (m_lastSync && *m_lastSync == sync)
            return;
        m_lastSync = sync;
        write(event::kClock, clockSummary(state));
    });
}

void HealthRecorder::watch(SoundMonitor& monitor)
{
    connect(&monitor, &SoundMonitor::stateChanged, this, [this, &monitor] {
        const QStringList problems = monitor.problems();
        if (m_lastSound && *m_lastSound == problems)
            return;
        // The first reading is news only when something is wrong: the start line says the rest.
        const bool first = !m_lastSound;
        // Stored before the early return, so an empty first reading becomes the baseline: a later
        // empty one is skipped, a later ["muted"] is written.
        m_lastSound = problems;
        if (first && problems.isEmpty())
            return;
        // E.g. ["muted", "volume 5 %"] gives "muted, volume 5 %"; a return to no problems gives
        // "ok".
        write(event::kSound, problems.isEmpty() ? QStringLiteral("ok") : problems.join(QStringLiteral(", ")));
    });
}

void HealthRecorder::seed(std::optional<bool> synchronised, const QStringList& soundProblems)
{
    m_lastSync = synchronised;
    m_lastSound = soundProblems;
}

void HealthRecorder::write(const QString& eventName, const QString& note)
{
    m_journal.record({m_clock.now(), eventName, {}, std::nullopt, {}, note});
}

QString startNote(const QString& caption, const QStringList& soundProblems)
{
    // E.g. caption "started" with ["muted"] gives "started; muted".
    if (soundProblems.isEmpty())
        return caption;
    return caption + QStringLiteral("; ") + soundProblems.join(QStringLiteral(", "));
}

} // namespace lq::health
