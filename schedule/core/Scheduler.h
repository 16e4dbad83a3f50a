#pragma once

#include "platform/core/Clock.h"
#include "storage/NameValueList.h"
#include "storage/ProgramFolder.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <optional>

namespace lq {

class Player;
class Holidays;
class Library;
struct DueEntry;

// The due check: on every tick, each second since the previous tick (up to 60 back) is
// examined once against slTimeList; a due entry is handed to the player. Owns slTimeList and
// the key of the entry painted as playing.
class Scheduler : public QObject
{
    Q_OBJECT
public:
    Scheduler(const Clock& clock, ProgramFolder folder, Player& player, const Holidays& holidays,
              const Library& library, QObject* parent = nullptr);

    // slTimeList from section "Time" of TimeMusicList.ini, replaced as a whole.
    void reloadTimeList();
    const NameValueList& timeList() const { return m_timeList; }
    // Replaces slTimeList with lines that did not come from the file (benchmarks, tools that
    // hold more keys than a section listing returns).
    void setTimeList(const NameValueList& list);

    QString playingTime() const { return m_playingTime; }
    void setPlayingTime(const QString& key);

    // Switches the tick timer on (aligned to the wall clock) or off.
    void setRunning(bool on);
    bool isRunning() const;
    // One tick of the due check (the timer's handler; public for tests).
    void tick();

    // Seconds before the current one that a tick still serves when earlier ticks missed them.
    static constexpr int kCatchUpSeconds = 60;
    // Ticks fall this long after each half-second boundary of the wall clock.
    static constexpr int kTickOffsetMs = 5;
    // Milliseconds from `now` to the next tick.
    static int msecsToNextTick(const QDateTime& now);

Q_SIGNALS:
    // The second status panel.
    void statusChanged(const QString& text);
    // sPlayingTime changed: the schedule view repaints.
    void playingTimeChanged(const QString& key);
    // A temporary entry started (it is gone from the file and slTimeList already).
    void temporaryEntryStarted(const QString& key);
    // The last pass of a temporary entry ended: its row leaves the view.
    void temporaryEntryFinished(const QString& key);
    // An entry was handed to the player at `planned` (its due second) at `started`.
    void entryStarted(const QString& key, const QDateTime& planned, const QDateTime& started);
    // An entry will fall due at `dueAt`, about a second from now, if nothing changes before;
    // lets a listener prepare (e.g. open the first track) ahead of time. Only evaluated while
    // something is connected.
    void entryDueSoon(const QString& key, const QDateTime& dueAt);
    // An entry's second passed without it starting: disabled, a holiday, its play-day rule,
    // or its parameter line gone. Once per passed second, never for idle seconds.
    void entryHeldBack(const QString& key, const QDateTime& second);
    // A due folder entry whose folder yields no file; nothing started.
    void entryFolderEmpty(const QString& key, const QDateTime& second);
    // slTimeList was replaced or lost a line; what comes next may have changed.
    void timeListChanged();

private:
    struct Candidate
    {
        int line = -1;
        QString key;
        QString value;
        QString params;
    };
    // The entry due at `second` by the enabled flag, the holiday test, the parameter line and
    // the play-day rule of its date; nothing when none is.
    std::optional<Candidate> candidateAt(const QDateTime& second) const;
    void startAt(const QDateTime& second);
    void announce(const QDateTime& nowSecond);
    void rebuildIndex();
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
    // The last second examined; invalid until the first tick after start-up.
    QDateTime m_lastChecked;
    // The last second announced through entryDueSoon.
    QDateTime m_lastAnnounced;
    // Time key -> first line of slTimeList with that key.
    QHash<QString, int> m_index;
    // Time key -> the date of the due second it last started for, so that a clock set back
    // never starts it twice for the same day.
    QHash<QString, QDate> m_startedOn;
};

} // namespace lq
