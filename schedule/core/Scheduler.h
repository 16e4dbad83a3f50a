#pragma once

#include "platform/core/Clock.h"
#include "storage/NameValueList.h"
#include "storage/ProgramFolder.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace lq {

class Player;
class Holidays;
class Library;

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

    QString playingTime() const { return m_playingTime; }
    void setPlayingTime(const QString& key);

    // Switches the tick timer on (aligned to the wall clock) or off.
    void setRunning(bool on);
    bool isRunning() const;
    // One tick of the due check (the timer's handler; public for tests).
    void tick();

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

private:
    const Clock& m_clock;
    ProgramFolder m_folder;
    Player& m_player;
    const Holidays& m_holidays;
    const Library& m_library;
    NameValueList m_timeList;
    QString m_playingTime;
    QTimer m_timer;
    QDateTime m_lastChecked;
};

} // namespace lq
