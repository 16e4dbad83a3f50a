#pragma once

#include "storage/files/ProgramFolder.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace lq {

class Library;
class Player;
class Scheduler;
namespace health {
class AlarmGate;
}
namespace journal {
class Journal;
class RingRecorder;
} // namespace journal

// The ringer's side of the alarm: when the gate says it runs, whatever plays (a bell, a test
// ring) fades out and the alarm's sound plays pass after pass on the same player, so it never
// sounds beside a bell; when it stops, the sound fades out. The due check holds the bells back
// meanwhile (the gate is its hold-back check), so nothing else takes the player.
class AlarmRinger : public QObject
{
    Q_OBJECT
public:
    AlarmRinger(health::AlarmGate& gate, Player& player, Scheduler& scheduler, Library& library,
                journal::RingRecorder& recorder, journal::Journal& journal, ProgramFolder folder,
                QObject* parent = nullptr);

    // Follows the gate's state now (started or stopped); the gate's changes are followed by
    // themselves.
    void follow();
    bool isRinging() const { return m_ringing; }

    // Short enough to end the sound within a tenth of a second behind what the output already
    // holds (about 60 ms on the sound server), long enough not to click.
    static constexpr int kFadeMs = 20;
    // The passes of the alarm's sound: "until stopped" in practice.
    static constexpr int kPasses = 1'000'000;

    // The outputs the alarm rings on for `zones` (empty: every zone); empty without zones: the
    // output the bells ring on. Checked at its start so a wrong name is journaled; the player
    // routes the alarm's entry through the same zones.
    static QStringList outputsFor(const ProgramFolder& folder, const QStringList& zones, QString* error);

Q_SIGNALS:
    // Started or stopped ringing.
    void ringingChanged(bool ringing);

private:
    void begin();
    void end();

    health::AlarmGate& m_gate;
    Player& m_player;
    Scheduler& m_scheduler;
    Library& m_library;
    journal::RingRecorder& m_recorder;
    journal::Journal& m_journal;
    ProgramFolder m_folder;
    bool m_ringing = false;
};

} // namespace lq
