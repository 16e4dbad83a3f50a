#pragma once

#include "journal/core/JournalRecord.h"
#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace lq {

class Clock;
class Holidays;
class MediaDevice;
class Player;
class Scheduler;
class ShutdownScheduler;

namespace journal {

class Journal;

// Listens to the due check, the player and the automatic shutdown and writes what they did to
// the journal: every entry's second that passed (started, held back and why, failed), how it
// ended (its passes, or cut off by the next entry), the tracks it played, and how late its
// first track was heard as the media device measured it, and a track whose sound ran dry. Nothing here is on a bell's way: the
// lines are queued, and the lateness is read from the device after the start, not before.
class RingRecorder : public QObject
{
    Q_OBJECT
public:
    // How often and how long the device is asked for the first sample's instant after a start.
    static constexpr int kProbeIntervalMs = 50;
    static constexpr int kProbeSpanMs = 5000;
    // A first sample reported this long before the second is taken for an earlier track's.
    static constexpr int kStaleMs = 1000;

    RingRecorder(Journal& journal, const Clock& clock, MediaDevice& device, Player& player,
                 QObject* parent = nullptr);
    ~RingRecorder() override;

    // Entries' starts, held-back seconds (why, by the due check's own rule and lines) and empty
    // folders; `folder` is the data folder the due check reads.
    void watch(Scheduler& scheduler, const Holidays& holidays, ProgramFolder folder);
    void watch(ShutdownScheduler& shutdown);

    // The player's next start is a test ring of entry `key` of `timetable`, asked for now. The
    // start line names the timetable when one is given.
    void beginTestRing(const QString& key, const QString& timetable = QString());
    // The test ring just begun found no file in its entry's folder: nothing plays.
    void testRingFolderEmpty();

    // The alarm stopped whatever played: a bell is journaled cut off, a test ring ended, both
    // noted "by the alarm".
    void alarmCutOff();
    // The outcome of the power-off command (the runner knows it; the shutdown scheduler does not).
    void shutdownCommandRun(const QString& program, const QStringList& args, bool started);
    void programStarted(const QString& note);
    void programEnded();
    // What a start line notes besides the start itself, asked when it is written: the ringer's
    // sound check says there whether the output was muted or gone at that bell, so a bell
    // nobody heard tells why on its own line. Null: nothing.
    void setStartNote(std::function<QString()> note) { m_startNote = std::move(note); }

private:
    struct Ring
    {
        QString key;
        QString timetable; // named on the start line; empty without a calendar or timetables
        QDateTime due; // invalid until the due check reports the start
        bool test = false;
        QStringList tracks;
        int tracksPerPass = 0;
        bool startWritten = false;
        std::optional<QString> failure; // a failure found before the start was reported
        bool over = false;
    };

    void beginRing(const QString& key, bool test);
    void onPlayingTimeChanged(const QString& key);
    void onEntryStarted(const QString& key, const QDateTime& due);
    void onTrackStarted(const QString& path);
    void onFinished();
    void onFailed(const QString& text);
    void onStarved(const QString& path, qint64 lateMs, const QString& why);
    void onHeldBack(const QString& key, const QDateTime& second);
    void onFolderEmpty(const QString& key, const QDateTime& second);
    void onSkipped(const QString& key, const QDateTime& second);
    // The day's line, when the date or what it rings changed since the last one.
    void noteDay(const QDateTime& now);
    // Whether the data folder has a calendar or named timetables: without them no line names a
    // timetable, and the journal reads as it always has.
    bool knowsTimetables() const;
    void probe();
    void writeStart(std::optional<qint64> lateMs);
    void closeRing(const QString& event, const QString& note);
    void writeFailure(const QString& note);
    void write(const QDateTime& when, const QString& event, const QString& key, std::optional<qint64> lateMs,
               const QStringList& tracks, const QString& note, const QString& timetable = QString());
    void onShutdownChanged();

    Journal& m_journal;
    const Clock& m_clock;
    MediaDevice& m_device;
    Player& m_player;
    Scheduler* m_scheduler = nullptr;
    const Holidays* m_holidays = nullptr;
    ProgramFolder m_folder;
    ShutdownScheduler* m_shutdown = nullptr;

    std::optional<Ring> m_ring;
    bool m_testPending = false;
    QString m_testKey;
    QString m_lastPath; // the path the player last set out to play
    QTimer m_probe;
    int m_probeLeft = 0;
    std::optional<bool> m_shutdownArmed;
    // The day's line last written: its date and text. A tick before m_dayCheckMs (the next
    // midnight, or 0 after the schedule changed) looks no further than one comparison.
    QDate m_dayNoted;
    QString m_dayNotedText;
    qint64 m_dayCheckMs = 0;
    std::function<QString()> m_startNote;
};

} // namespace journal
} // namespace lq
