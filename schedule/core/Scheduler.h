#pragma once

#include "calendar/core/DayPlan.h"
#include "platform/core/Clock.h"
#include "schedule/core/EntryRouting.h"
#include "schedule/core/RoutingIndex.h"
#include "schedule/core/SchoolYear.h"
#include "storage/ini/NameValueList.h"
#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <limits>
#include <optional>

namespace lq {

class Player;
class Holidays;
class Library;
struct DueEntry;

// The due check: on every tick, the seconds since the previous tick (up to 60 back) are
// examined once against slTimeList; a due entry (by DueRule) is handed to the player. When a
// late tick's span holds several due entries, only the last of them that has something to
// play starts. Owns slTimeList and the key of the entry painted as playing.
//
// Nothing on the way from a due second to the sound waits for a lock, a disk or a file: the
// schedule is read before, and a started temporary entry leaves the file after the tick, in a
// write that never waits for another program's lock and is tried again until it lands.
class Scheduler : public QObject
{
    Q_OBJECT
public:
    Scheduler(const Clock& clock, ProgramFolder folder, Player& player, const Holidays& holidays,
              const Library& library, QObject* parent = nullptr);
    // A temporary entry whose removal is still queued gets one last try, waiting for the lock
    // at most kFinalRemovalWaitMs: left in the file, it would ring again tomorrow.
    ~Scheduler() override;
    static constexpr int kFinalRemovalWaitMs = 2000;

    // slTimeList and the entries' parameter lines from TimeMusicList.ini (ScheduleFile),
    // replaced as a whole. The due check reads no file while it runs: a
    // file that another program leaves unreadable does not silence what was loaded.
    void reloadTimeList();
    // The calendar and the named timetables (SchoolYear::load()), replaced as a whole; each
    // date rings the timetable calendar::resolve() gives it. reloadTimeList() reads them too.
    void setSchoolYear(const SchoolYear& year);
    const SchoolYear& schoolYear() const { return m_year; }
    // How `date` rings, by the calendar and timetables as loaded.
    calendar::DayPlan planFor(const QDate& date) const;
    // The sections as read elsewhere (in the background, after another program changed the
    // file).
    void setSchedule(const NameValueList& timeList, const NameValueList& params, const RoutingIndex& routing);
    // The parameter line of `key` as last loaded (empty when it has none).
    QString paramsOf(const QString& key) const;
    // The value and parameter line of `key` in the timetable `date` rings, as loaded; nullopt
    // when that timetable has no entry at the key.
    std::optional<std::pair<QString, QString>> storedFor(const QString& key, const QDate& date) const;
    // The zones and volume of that entry, as loaded with its timetable.
    EntryRouting routingFor(const QString& key, const QDate& date) const;
    const NameValueList& timeList() const { return m_timeList; }
    // Replaces slTimeList with lines that did not come from the file (benchmarks, tools that
    // hold more keys than a section listing returns).
    // The parameter, zones and volume lines are read from the file now. Whenever the list changes, an entry
    // announced through entryDueSoon is announced again, or withdrawn, when the change
    // concerns it.
    void setTimeList(const NameValueList& list);

    // Runs `work` on this thread where it cannot hold up a tick: at once when the next tick is
    // more than kQuietMs away and no tick is at work, else right after the next tick. For
    // reloads: they never run inside a due second's work.
    void runBetweenTicks(std::function<void()> work);
    static constexpr int kQuietMs = 300;

    QString playingTime() const { return m_playingTime; }
    void setPlayingTime(const QString& key);

    // Asked for each bell about to start (and about to be announced): true holds it back, and
    // entryPaused tells of it instead of a start. Bells paused by the user go through here.
    void setHoldBack(std::function<bool(const QDateTime&)> holdBack) { m_holdBack = std::move(holdBack); }
    // Whether the hold-back check holds back a bell due at `second`.
    bool isHeldBackAt(const QDateTime& second) const { return m_holdBack && m_holdBack(second); }

    // How many seconds ahead entryDueSoon tells of a bell: 1 (the tick of the second before
    // it, about a second ahead) unless an output needs its sound sooner (a networked player
    // behind a buffer of about a second). Counted from the next tick on.
    void setAnnounceSeconds(int seconds) { m_announceSeconds = qBound(1, seconds, kMaxAnnounceSeconds); }
    int announceSeconds() const { return m_announceSeconds; }
    static constexpr int kMaxAnnounceSeconds = 10;

    // Switches the tick timer on (aligned to the wall clock) or off.
    void setRunning(bool on);
    bool isRunning() const;
    // One tick of the due check (the timer's handler; public for tests).
    void tick();

    // For a ringer that takes over from one that stopped: the seconds after `lastServed` are
    // served by the first tick as a late tick serves them (the last kCatchUpSeconds; older ones
    // are told through secondsLeftOut). Only before the first tick; an invalid moment or one
    // ahead of the clock leaves the first tick serving its own second only.
    void serveFrom(const QDateTime& lastServed);
    // Whether an entry falls due at `second` by the rules the tick applies (nothing started).
    bool isDueAt(const QDateTime& second) const { return candidateAt(second).has_value(); }

    // Seconds before the current one that a tick still serves when earlier ticks missed them.
    static constexpr int kCatchUpSeconds = 60;
    // How often a temporary entry's removal from the file is tried again while another
    // program holds the writers' lock (or the file refuses the write).
    static constexpr int kRemovalRetryMs = 500;
    // Temporary entries that started and are still in the file.
    int removalsPending() const { return int(m_removals.size()); }
    // Ticks fall this long after each whole second of the wall clock: one tick a second serves
    // each second a few milliseconds after it begins and announces the next a second ahead.
    static constexpr int kTickOffsetMs = 5;
    // Milliseconds from `now` to the next tick.
    static int msecsToNextTick(const QDateTime& now);

Q_SIGNALS:
    // The second status panel.
    void statusChanged(const QString& text);
    // A tick's work is done. Other once-a-second work (the status clock, the look at the data
    // files) rides on this wake-up instead of waking the idle program at rhythms of its own.
    void ticked(const QDateTime& now);
    // sPlayingTime changed: the schedule view repaints.
    void playingTimeChanged(const QString& key);
    // A temporary entry started (it is gone from slTimeList already; it leaves the file soon
    // after, see removalsPending()).
    void temporaryEntryStarted(const QString& key);
    // The last pass of a temporary entry ended: its row leaves the view.
    void temporaryEntryFinished(const QString& key);
    // An entry was handed to the player at `planned` (its due second) at `started`.
    void entryStarted(const QString& key, const QDateTime& planned, const QDateTime& started);
    // An entry will fall due at `dueAt`, about announceSeconds() from now, if nothing changes before;
    // lets a listener prepare (e.g. open the first track) ahead of time. Only evaluated while
    // something is connected.
    void entryDueSoon(const QString& key, const QDateTime& dueAt);
    // The entry announced for the next second will not fall due after all (the list changed).
    void dueSoonWithdrawn(const QString& key);
    // An entry's second passed without it starting: disabled, a holiday, its play-day rule,
    // or its parameter line gone. Once per passed second, never for idle seconds.
    void entryHeldBack(const QString& key, const QDateTime& second);
    // An entry due at `second` was held back by the hold-back check (bells paused).
    void entryPaused(const QString& key, const QDateTime& second);
    // An entry that fell due in a span one late tick served, passed over because a later
    // entry of the same span started. A temporary one stays for its next occurrence.
    void entrySkipped(const QString& key, const QDateTime& second);
    // A due folder entry whose folder yields no file; nothing started.
    void entryFolderEmpty(const QString& key, const QDateTime& second);
    // slTimeList was replaced or lost a line; what comes next may have changed.
    void timeListChanged();
    // The seconds from `first` to `last` passed with no tick to serve them and too long ago
    // to be served late (the clock stepped forward, the machine slept, or no ringer ran
    // before serveFrom()). Nothing was started or told for them.
    void secondsLeftOut(const QDateTime& first, const QDateTime& last);

private:
    struct Candidate
    {
        int line = -1;
        QString key;
        QString value;
        QString params;
        QString table; // empty for the default timetable
        bool sameAs(const Candidate& o) const
        {
            return key == o.key && value == o.value && params == o.params && table == o.table;
        }
    };
    // The entry due at `second` by the enabled flag, the holiday test, the parameter line and
    // the play-day rule of its date; nothing when none is.
    std::optional<Candidate> candidateAt(const QDateTime& second) const;
    // The routing held for the entry at `key` of `table` (empty: the default timetable).
    EntryRouting routingIn(const QString& table, const QString& key) const;
    enum class Start
    {
        None,          // nothing due (or it started for that date already)
        NothingToPlay, // due, but it plays nothing (a folder without files, no passes, no tracks)
        Started
    };
    // Starts the entry due at `second` unless it started for that second's date already.
    Start startAt(const QDateTime& second);
    // Tells why an entry of a caught-up span did not start (nothing starts here).
    void passOver(const QString& key, const QDateTime& second);
    // Takes a started temporary entry out of the list now and queues its removal from the file.
    void dropTemporary(const Candidate& due);
    // Whether any timetable has an entry at the time key.
    bool hasKey(const QString& key) const { return m_index.contains(key) || m_namedKeys.contains(key); }
    // Tries the queued removals once, without waiting for the lock; again later if any remain.
    void removePending();
    // Lines of entries whose removal is queued are left out of a list read from `path`.
    NameValueList withoutRemoved(const NameValueList& list, const QString& path) const;
    void tickAt(const QDateTime& now);
    void announce(const QDateTime& now, qint64 nowSecond);
    // The entry that will start at `second` if nothing changes: due, not started for that date
    // yet, not held back.
    std::optional<Candidate> dueToAnnounce(const QDateTime& second) const;
    // After the list changed: the announcement for the coming second made again or withdrawn.
    void reviewAnnouncement();
    void runPending();
    void rebuildIndex();
    void takeParams(const NameValueList& params);
    void armTimer();
    void onPlayerFinished(bool temporary);

    const Clock& m_clock;
    ProgramFolder m_folder;
    Player& m_player;
    const Holidays& m_holidays;
    const Library& m_library;
    NameValueList m_timeList;
    QString m_playingTime;
    QTimer m_timer;
    // Seconds are counted since the epoch, so an idle tick does no local-time arithmetic (each
    // conversion asks the system about the time zone again).
    static constexpr qint64 kNever = std::numeric_limits<qint64>::min();
    // The last second examined; kNever until the first tick after start-up.
    qint64 m_lastChecked = kNever;
    // The last second looked at for entryDueSoon; what was announced and for which second.
    qint64 m_lastAnnounced = kNever;
    std::optional<Candidate> m_announced;
    qint64 m_announcedAt = kNever;
    int m_announceSeconds = 1;
    // Ticks at work (a prompt's event loop inside a tick can run another).
    int m_tickDepth = 0;
    QList<std::function<void()>> m_pending;
    std::function<bool(const QDateTime&)> m_holdBack;
    // Time key -> first line of slTimeList with that key.
    QHash<QString, int> m_index;
    // Lower-case time key -> its first parameter line (keys match without regard to case).
    QHash<QString, QString> m_params;
    // The zones and volumes of slTimeList's entries.
    RoutingIndex m_routing;
    // Time key -> the date of the due second it last started for, so that a clock set back
    // never starts it twice for the same day.
    QHash<QString, QDate> m_startedOn;
    // Started temporary entries still in their file: file and key -> the value that started.
    struct Removal
    {
        QString path;
        QString key;
        QString value;
    };
    static QString removalId(const QString& path, const QString& key) { return path + u'\n' + key; }
    QHash<QString, Removal> m_removals;
    // A named timetable as loaded: its lines, the first line of each key, its parameter lines.
    struct NamedTable
    {
        QString path;
        NameValueList list;
        QHash<QString, int> index;
        QHash<QString, QString> params; // lower-case key -> first parameter line
        RoutingIndex routing;
    };
    void indexNamed(NamedTable& table) const;
    SchoolYear m_year;
    QHash<QString, NamedTable> m_named;
    // The time keys of every named timetable: an idle tick looks up no more than before.
    QSet<QString> m_namedKeys;
    // The last date planned: the plan is made once a day, not at every due second.
    mutable QDate m_planDate;
    mutable calendar::DayPlan m_plan;
    QTimer m_removalTimer;
};

} // namespace lq
