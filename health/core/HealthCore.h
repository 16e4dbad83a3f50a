#pragma once

#include "health/core/ClockSources.h"
#include "health/core/SoundHealth.h"
#include "playback/core/Zones.h"
#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lq {
class Clock;
class DataFollower;
class Player;
class Scheduler;
namespace journal {
class Journal;
}
namespace storage {
class FileChangeSource;
}

namespace health {

class ClockMonitor;
class AlarmGate;
class HealthRecorder;
class PauseGate;
class SoundMonitor;
class SntpOffsetSource;

// The health checks of a ringer, window or not: the pause held in Config.ini and the alarm held
// in its own file, both asked by the due check; the clock and sound monitors, and their journal
// lines. Built once beside the due check; the window adds its panels and menus on top.
class HealthCore : public QObject
{
    Q_OBJECT
public:
    // `sound`, `kernel` and `ntp` are the sources (the real ones in the programs, fakes in tests).
    HealthCore(const Clock& clock, ProgramFolder folder, Scheduler& scheduler, journal::Journal& journal,
               std::unique_ptr<SoundSource> sound, std::unique_ptr<KernelClockSource> kernel,
               std::unique_ptr<NtpSyncSource> ntp, QObject* parent = nullptr);
    ~HealthCore() override;

    // Config.ini changed elsewhere: the pause and the chosen output read again; the alarm's
    // file changed: the alarm read again.
    void follow(DataFollower& follower, storage::FileChangeSource& changes);
    // The pause read, the monitors started (first readings at once, on their workers).
    void start();
    void reloadSettings();
    // The zones the bells ring in, as the ringer holds them (read by it at start and after each
    // change): the sound warning names their sinks the server no longer lists.
    void setZones(const QList<Zone>& zones);
    // The program's start line: `caption` and what is wrong now with the sound output and the
    // clock (read at once, bounded by the sources' timeouts; the clock without timedated).
    QString startNote(const QString& caption);

    // Why a bell due at a second that passed while no ringer ran was held back, as the alarm's
    // file and the pause tell now: journal::kAlarmNote when the alarm sounded at that second,
    // journal::kPausedNote when the pause holds it, empty when neither did. The alarm's file is
    // read once, here; the answer is then asked for each bell of the span.
    std::function<QString(const QDateTime&)> pastHoldBack() const;

    PauseGate& pause() { return *m_pause; }
    // The alarm: read at start(), again when its file changed (follow()) or when asked; it
    // holds every bell back while it runs.
    AlarmGate& alarm() { return *m_alarm; }
    ClockMonitor& clock() { return *m_clock; }
    SoundMonitor& sound() { return *m_sound; }

private:
    const Clock& m_wall;
    ProgramFolder m_folder;
    std::unique_ptr<SoundSource> m_soundSource;
    std::unique_ptr<KernelClockSource> m_kernel;
    std::unique_ptr<NtpSyncSource> m_ntp;
    // The time server the user named (none by default).
    std::unique_ptr<SntpOffsetSource> m_sntp;
    QString m_timeServer;
    std::unique_ptr<PauseGate> m_pause;
    std::unique_ptr<AlarmGate> m_alarm;
    std::unique_ptr<ClockMonitor> m_clock;
    std::unique_ptr<SoundMonitor> m_sound;
    std::unique_ptr<HealthRecorder> m_recorder;
};

// The real sources of this machine: libpulse, adjtimex, timedated.
std::unique_ptr<KernelClockSource> makeKernelClockSource();
std::unique_ptr<NtpSyncSource> makeNtpSyncSource();

} // namespace health
} // namespace lq
