#include "runtime/core/AlarmRinger.h"

#include "health/core/Alarm.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalRecord.h"
#include "journal/core/RingRecorder.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "playback/core/Zones.h"
#include "schedule/core/Scheduler.h"

namespace lq {

AlarmRinger::AlarmRinger(health::AlarmGate& gate, Player& player, Scheduler& scheduler, Library& library,
                         journal::RingRecorder& recorder, journal::Journal& journal, ProgramFolder folder,
                         QObject* parent)
    : QObject(parent), m_gate(gate), m_player(player), m_scheduler(scheduler), m_library(library),
      m_recorder(recorder), m_journal(journal), m_folder(std::move(folder))
{
    connect(&m_gate, &health::AlarmGate::changed, this, &AlarmRinger::follow);
    // Its set length is over by the wall clock, which the gate's timer may not follow exactly.
    connect(&m_scheduler, &Scheduler::ticked, this, &AlarmRinger::follow);
}

QStringList AlarmRinger::outputsFor(const ProgramFolder& folder, const QStringList& zones, QString* error)
{
    return zoneOutputs(folder.config(), zones, error);
}

void AlarmRinger::follow()
{
    const bool runs = m_gate.runsNow();
    if (runs && !m_ringing) {
        begin();
    } else if (!runs && m_ringing) {
        end();
        // Nobody stopped it: its set length passed. A stop by someone is journaled by the
        // program they stopped it from.
        const health::AlarmState& state = m_gate.state();
        if (state.running && state.until.isValid())
            m_journal.record({state.until,
                              journal::event::kAlarmStop,
                              {},
                              std::nullopt,
                              {},
                              QStringLiteral("its set length passed")});
    }
}

void AlarmRinger::begin()
{
    m_ringing = true;
    const health::AlarmState& state = m_gate.state();
    // Whatever plays gives way at once; a bell got ready for the next second never starts.
    m_recorder.alarmCutOff();
    m_player.withdrawPreparation();
    m_player.stop(kFadeMs);
    m_scheduler.setPlayingTime(QString());

    QString error;
    outputsFor(m_folder, state.zones, &error);
    if (!error.isEmpty())
        m_journal.record({state.since, journal::event::kFailed, {}, std::nullopt, {}, error});
    const int sound = state.sound > 0 ? state.sound : health::alarmSoundSetting(m_folder.config());
    DueEntry entry;
    entry.tracks = {QString::number(sound)};
    entry.repeatCount = kPasses;
    // The player routes it as any entry: the outputs of its zones (every zone when none).
    entry.zones = state.zones;
    m_player.loadDueEntry(entry, m_library.musicLib());
    m_player.startCycle();
    Q_EMIT ringingChanged(true);
}

void AlarmRinger::end()
{
    m_ringing = false;
    m_player.stop(kFadeMs);
    Q_EMIT ringingChanged(false);
}

} // namespace lq
