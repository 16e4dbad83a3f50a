#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace lq {

class Clock;
class Scheduler;

namespace journal {

class Journal;

// What the journal tells of the ringer that ran before this one.
struct RingerSigns
{
    // Its last sign of life: its newest journal line or heartbeat; invalid when there is none.
    // Every entry's second it served is journaled at or before it (a line carries its second).
    QDateTime last;
};

// The file whose modification time is the running ringer's heartbeat, beside the journal.
QString heartbeatPath(const QString& journalPath);
// Read from the ends of the journal's two newest files and the heartbeat; to be called before
// this program journals anything itself.
RingerSigns readRingerSigns(const QString& journalPath);

// A bell whose second passes while no ringer runs is not lost without a trace. At start the
// due check takes over from the last sign of the ringer before it: what fell due in the last
// minute and was not journaled rings now, late; anything older is journaled "missed" with the
// reason. A running due check that finds a longer span without ticks (a clock stepped
// forward, a machine that slept) journals that span's entries the same way. While it runs, a
// heartbeat every few seconds marks the ringer alive, so the next one knows where to begin.
class LookBack : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHeartbeatSeconds = 10;
    // A span without a ringer is looked through this far back at most.
    static constexpr int kMaxDays = 7;

    LookBack(Journal& journal, const Clock& clock, Scheduler& scheduler, QString journalPath,
             QObject* parent = nullptr);
    ~LookBack() override;

    // Before the due check runs: serve from `signs`.
    void resume(const RingerSigns& signs);

    // The note of a bell due at a second that passed while no ringer ran and that was held
    // back then (the alarm's or the pause's note), empty when it was not.
    using HoldNote = std::function<QString(const QDateTime&)>;
    // Asked once for each span looked through, so that what it reads is read once; without it,
    // a bell the due check's hold-back check holds back is taken as paused.
    void setHoldNote(std::function<HoldNote()> read) { m_holdNote = std::move(read); }

private:
    void onLeftOut(const QDateTime& first, const QDateTime& last);
    void beat();

    Journal& m_journal;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    QString m_heartbeat;
    std::function<HoldNote()> m_holdNote;
    // Why the next left-out span was left out, when it is the span before this ringer's start.
    QString m_startReason;
    qint64 m_lastBeat = 0;
    std::shared_ptr<std::atomic<bool>> m_beating = std::make_shared<std::atomic<bool>>(false);
};

} // namespace journal
} // namespace lq
