#pragma once

#include "health/core/ClockSources.h"
#include "health/core/SoundHealth.h"
#include "playback/core/ZonedDevice.h"
#include "playback/core/Zones.h"
#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

namespace storage {
class DataFileWatcher;
class FileChangeSource;
}
namespace journal {
class Journal;
class LookBack;
class RingRecorder;
} // namespace journal
class AlarmRinger;
class Clock;
class DataFollower;
class Holidays;
class Library;
class LookAhead;
class MediaDevice;
class Player;
class Scheduler;
class TestRingServer;
namespace health {
class HealthCore;
}

// Where the health checks read the sound output and the clock: the real sources in the
// programs, fakes in tests. Without a sound source the runtime has no health checks.
struct HealthSources
{
    std::unique_ptr<health::SoundSource> sound;
    std::unique_ptr<health::KernelClockSource> kernel;
    std::unique_ptr<health::NtpSyncSource> ntp;
};

// The bells without their windows, composed in this one place for both programs that ring
// them (the window program and `lingquanctl run`): the library, the holidays, the due check
// with its look-ahead, the player on the given media device, the journal with its recorder,
// the look back at what no ringer served, and the follower of the data files.
//
// Building it takes over from the ringer before: the journal's last signs are read before this
// program's first line. Nothing rings until the caller has loaded the data (each program
// reports a load error its own way) and switched the due check on.
class BellRuntime
{
public:
    // `programName` goes into the journal's program-start line. `changes` tells when another
    // program changed a data file; null: the files are watched on disk, the look riding on the
    // due check's tick.
    // With `health` sources the pause, the clock and sound checks come along, and the start line
    // carries what is wrong with them.
    // `device` plays the bells while no zone is stored; `outputs` makes the device of each
    // output of a zone (without it, a bell in zones fails on every output).
    BellRuntime(const ProgramFolder& folder, const Clock& clock, MediaDevice& device, const QString& programName,
                storage::FileChangeSource* changes = nullptr, HealthSources health = {},
                ZonedDevice::Factory outputs = {});
    // Journals the program's end; the journal then waits a bounded time for its queue.
    ~BellRuntime();
    BellRuntime(const BellRuntime&) = delete;
    BellRuntime& operator=(const BellRuntime&) = delete;

    // The holidays, the schedule and the library, in the order the due check needs them.
    void loadData();
    // The zones of Config.ini read again. A bell's routing looks only at the zones held: they
    // are read at the start, after another program changed Config.ini, and after the tick that
    // follows a zone change stored by this program.
    void reloadZones();
    // Plays the stored entry `key` of `timetable` now, as it would ring, and journals it as a
    // test. Without a timetable: that of the timetable today rings.
    bool testRing(const QString& key, const QString& timetable = QString());
    // The timetable today rings, by the calendar and timetables as loaded.
    QString timetableToday() const;
    // A test ring another program asks for: the entry `key` of `timetable` (empty: of the
    // timetable today rings), played as testRing() plays it when no bell is playing and none
    // falls due before it would end (its tracks' lengths, every pass, and kTestRingMarginMs),
    // else refused; a timetable that does not exist, or a name that could not be one, is
    // refused before any file is looked at. `answer` gets an empty text when it started, else
    // the reason; later, from the event loop, once the tracks' lengths are known.
    void requestTestRing(const QString& key, const QString& timetable,
                         std::function<void(const QString& why)> answer);
    void requestTestRing(const QString& key, std::function<void(const QString& why)> answer)
    {
        requestTestRing(key, QString(), std::move(answer));
    }
    // Answers the requests of the test-ring link of this data folder (TestRingLink.h), and its
    // word that the alarm's file changed (AlarmControl.h).
    bool listenForTestRings(QString* error = nullptr);
    // The first second after `from` up to `from` + `spanMs` at which an entry falls due, by
    // the due check's own rules (a bell held back by the pause counts too).
    std::optional<QDateTime> firstDueWithin(const QDateTime& from, qint64 spanMs) const;

    // A Snapcast player sounds what it gets a buffer (about a second, often more) later: with
    // such an output in a zone, bells are told two seconds ahead so its device can write them
    // ahead by a buffer of up to about 1.6 s.
    static constexpr int kSnapcastAnnounceSeconds = 2;
    static int announceSecondsFor(const QList<Zone>& zones);

    // Beyond the tracks' own lengths: the look-ahead gets a bell's first track going a second
    // ahead, and each track takes a moment to start.
    static constexpr int kTestRingMarginMs = 2000;
    // A track whose length the device cannot tell is taken to last this long.
    static constexpr int kUnknownTrackMs = 60'000;
    // Bells are looked for this far ahead at most; a longer test ring is refused.
    static constexpr qint64 kLongestTestRingMs = 6 * 3600 * 1000;

    Library& library() { return *m_library; }
    Holidays& holidays() { return *m_holidays; }
    Player& player() { return *m_player; }
    // What the player plays through: `device`, or the outputs of the entry's zones.
    ZonedDevice& zonedDevice() { return *m_zoned; }
    Scheduler& scheduler() { return *m_scheduler; }
    journal::Journal& journal() { return *m_journal; }
    journal::RingRecorder& recorder() { return *m_recorder; }
    DataFollower& follower() { return *m_follower; }
    // Null without health sources.
    health::HealthCore* health() { return m_health.get(); }
    // The alarm's sound; null without health sources, which hold the alarm's state.
    AlarmRinger* alarm() { return m_alarm.get(); }

private:
    ProgramFolder m_folder;
    const Clock& m_clock;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<Holidays> m_holidays;
    // The zones as last read, shared with the routing of m_zoned.
    struct HeldZones
    {
        QList<Zone> list;
        quint64 changesSeen = 0; // Zones::changesStored() when read
    };
    std::shared_ptr<HeldZones> m_zones = std::make_shared<HeldZones>();
    // The entry's zones to their outputs, on the given device or one per output.
    std::unique_ptr<ZonedDevice> m_zoned;
    std::unique_ptr<Player> m_player;
    // What the program did, beside the data files; written on a thread of its own.
    std::unique_ptr<journal::Journal> m_journal;
    std::unique_ptr<journal::RingRecorder> m_recorder;
    std::unique_ptr<Scheduler> m_scheduler;
    // Gets each entry's first track ready a second ahead, so it sounds at its second.
    std::unique_ptr<LookAhead> m_lookAhead;
    // Takes over from the ringer before this one; journals what no ringer served.
    std::unique_ptr<journal::LookBack> m_lookBack;
    // Follows changes other programs make to the data files.
    std::unique_ptr<storage::FileChangeSource> m_ownChanges;
    // m_ownChanges as the watcher it is, when it is one; null when changes come from outside.
    storage::DataFileWatcher* m_watcher = nullptr;
    std::unique_ptr<DataFollower> m_follower;
    // The pause asked by the due check, the clock and sound monitors.
    std::unique_ptr<health::HealthCore> m_health;
    std::unique_ptr<AlarmRinger> m_alarm;
    MediaDevice& m_device;
    std::unique_ptr<TestRingServer> m_testRings;
    // A requested test ring whose lengths are being found out: a second one waits its turn.
    bool m_testRingAsked = false;
    // Finds out the tracks' lengths off the event loop's thread. Declared last: gone first,
    // waiting for a look under way.
    QThreadPool m_lengthPool;
};

} // namespace lq
