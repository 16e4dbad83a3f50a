#include "journal/core/RingRecorder.h"

#include "calendar/core/CalendarText.h"
#include "calendar/core/Holidays.h"
#include "journal/core/Journal.h"
#include "journal/core/OutputsNote.h"
#include "platform/core/Clock.h"
#include "playback/core/MediaDevice.h"
#include "playback/core/Player.h"
#include "schedule/core/DueRule.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/Scheduler.h"
#include "system/core/ShutdownScheduler.h"

#include <QFileInfo>

namespace lq::journal {

RingRecorder::RingRecorder(Journal& journal, const Clock& clock, MediaDevice& device, Player& player,
                           QObject* parent)
    : QObject(parent), m_journal(journal), m_clock(clock), m_device(device), m_player(player)
{
    m_probe.setInterval(kProbeIntervalMs);
    connect(&m_probe, &QTimer::timeout, this, &RingRecorder::probe);
    connect(&player, &Player::trackStarted, this, &RingRecorder::onTrackStarted);
    connect(&player, &Player::finished, this, &RingRecorder::onFinished);
    connect(&player, &Player::playbackFailed, this, &RingRecorder::onFailed);
    connect(&player, &Player::trackOpening, this, [this](const QString& path) { m_lastPath = path; });
    m_device.setStarvedListener([this](const QString& path, qint64 lateMs, const QString& why) {
        onStarved(path, lateMs, why);
    });
}

RingRecorder::~RingRecorder()
{
    m_device.setStarvedListener({});
}

void RingRecorder::onStarved(const QString& path, qint64 lateMs, const QString& why)
{
    // Under the bell it belongs to, with its due second, as its other lines are.
    const bool ours = m_ring && !m_ring->over;
    const QDateTime when = ours && m_ring->due.isValid() ? m_ring->due : m_clock.now();
    write(when, event::kGap, ours ? m_ring->key : QString(), std::nullopt, {path},
          QStringLiteral("sound ran dry, %1 ms late: %2").arg(lateMs).arg(why));
}

void RingRecorder::watch(Scheduler& scheduler, const Holidays& holidays, ProgramFolder folder)
{
    m_scheduler = &scheduler;
    m_holidays = &holidays;
    m_folder = std::move(folder);
    connect(&scheduler, &Scheduler::playingTimeChanged, this, &RingRecorder::onPlayingTimeChanged);
    connect(&scheduler, &Scheduler::entryStarted, this,
            [this](const QString& key, const QDateTime& due, const QDateTime&) { onEntryStarted(key, due); });
    // Queued: telling why an entry stayed silent, and writing it down, is work no later second
    // of the same tick should wait for.
    connect(&scheduler, &Scheduler::entryHeldBack, this, &RingRecorder::onHeldBack, Qt::QueuedConnection);
    connect(&scheduler, &Scheduler::entrySkipped, this, &RingRecorder::onSkipped, Qt::QueuedConnection);
    connect(&scheduler, &Scheduler::entryFolderEmpty, this, &RingRecorder::onFolderEmpty,
            Qt::QueuedConnection);
    // A day's line at the first tick of each date, and again at the next tick after the
    // calendar or a timetable changed (what today rings may have changed with it). An idle tick
    // compares two numbers.
    connect(&scheduler, &Scheduler::ticked, this, [this](const QDateTime& now) {
        if (now.toMSecsSinceEpoch() >= m_dayCheckMs)
            noteDay(now);
    });
    connect(&scheduler, &Scheduler::timeListChanged, this, [this] { m_dayCheckMs = 0; });
}

bool RingRecorder::knowsTimetables() const
{
    return m_scheduler && !m_scheduler->schoolYear().isEmpty();
}

void RingRecorder::noteDay(const QDateTime& now)
{
    const QDate date = now.date();
    m_dayCheckMs = QDateTime(date.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    if (!knowsTimetables())
        return;
    const calendar::DayPlan plan = m_scheduler->planFor(date);
    QString text = plan.fullReason();
    if (plan.off)
        text += QStringLiteral(" (off)");
    else if (plan.weekday != date.dayOfWeek())
        text += QStringLiteral(" (as weekday %1)").arg(plan.weekday);
    const QString noted = plan.timetable + u'\t' + text;
    if (date == m_dayNoted && noted == m_dayNotedText)
        return;
    m_dayNoted = date;
    m_dayNotedText = noted;
    m_journal.record(Record{now, event::kDay, {}, std::nullopt, {}, text, plan.timetable});
}

void RingRecorder::watch(ShutdownScheduler& shutdown)
{
    m_shutdown = &shutdown;
    // Queued: the armed flag is set after the moment's change is announced.
    connect(&shutdown, &ShutdownScheduler::shutdownAtChanged, this, &RingRecorder::onShutdownChanged,
            Qt::QueuedConnection);
    connect(&shutdown, &ShutdownScheduler::countdownOpened, this, [this](const QDateTime& end) {
        write(m_clock.now(), event::kShutdownCountdown, {}, std::nullopt, {},
              QStringLiteral("shutdown at ") + isoTime(end));
    });
}

void RingRecorder::onShutdownChanged()
{
    const bool armed = m_shutdown->isArmed();
    const bool was = m_shutdownArmed.value_or(false);
    const bool first = !m_shutdownArmed;
    m_shutdownArmed = armed;
    if (armed == was && (!armed || !first))
        return;
    if (armed)
        write(m_clock.now(), event::kShutdownArmed, {}, std::nullopt, {},
              QStringLiteral("daily at ") +
                  m_shutdown->shutdownAt().time().toString(QStringLiteral("HH:mm:ss")));
    else
        write(m_clock.now(), event::kShutdownDisarmed, {}, std::nullopt, {}, {});
}

void RingRecorder::shutdownCommandRun(const QString& program, const QStringList& args, bool started)
{
    const QString command = (program + u' ' + args.join(u' ')).trimmed();
    write(m_clock.now(), started ? event::kShutdownRun : event::kShutdownFailed, {}, std::nullopt, {},
          command + (started ? QStringLiteral(": started") : QStringLiteral(": could not be started")));
}

void RingRecorder::programStarted(const QString& note)
{
    write(m_clock.now(), event::kProgramStart, {}, std::nullopt, {}, note);
}

void RingRecorder::programEnded()
{
    if (m_ring && !m_ring->over)
        closeRing(m_ring->test ? event::kTestEnd : event::kCutOff, QStringLiteral("program ended"));
    write(m_clock.now(), event::kProgramEnd, {}, std::nullopt, {}, {});
}

void RingRecorder::alarmCutOff()
{
    if (m_ring && !m_ring->over)
        closeRing(m_ring->test ? event::kTestEnd : event::kCutOff, QStringLiteral("by the ") + kAlarmNote);
}

void RingRecorder::beginTestRing(const QString& key, const QString& timetable)
{
    beginRing(key, true);
    m_ring->timetable = timetable;
}

void RingRecorder::testRingFolderEmpty()
{
    if (!m_ring || !m_ring->test || m_ring->over)
        return;
    write(m_ring->due, event::kTestFailed, m_ring->key, std::nullopt, {}, QStringLiteral("empty folder"));
    m_ring->over = true;
}

void RingRecorder::beginRing(const QString& key, bool test)
{
    if (m_ring && !m_ring->over)
        closeRing(m_ring->test ? event::kTestEnd : event::kCutOff,
                  (test ? QStringLiteral("by a test ring of %1") : QStringLiteral("by %1")).arg(key));
    m_probe.stop();
    m_ring = Ring{};
    m_ring->key = key;
    m_ring->test = test;
    if (test)
        m_ring->due = m_clock.now();
}

void RingRecorder::onPlayingTimeChanged(const QString& key)
{
    // The key is set before the first track opens and cleared after the last pass; the end is
    // taken from the player itself.
    if (!key.isEmpty())
        beginRing(key, false);
}

void RingRecorder::onEntryStarted(const QString& key, const QDateTime& due)
{
    if (!m_ring || m_ring->key != key || m_ring->due.isValid())
        return;
    m_ring->due = due;
    if (knowsTimetables())
        m_ring->timetable = m_scheduler->planFor(due.date()).timetable;
    if (m_ring->failure) {
        writeFailure(*m_ring->failure);
        return;
    }
    if (m_ring->tracks.isEmpty()) {
        // No passes: nothing plays, and nothing will tell of an end.
        writeStart(std::nullopt);
        closeRing(event::kEnd, QStringLiteral("0 passes"));
        return;
    }
    probe();
}

void RingRecorder::onTrackStarted(const QString& path)
{
    if (!m_ring || m_ring->over)
        return;
    if (m_ring->tracks.isEmpty()) {
        m_ring->tracksPerPass = int(m_player.currentTracks().size());
        m_ring->tracks << path;
        if (m_ring->test)
            probe();
        return;
    }
    // The device now answers for the next track: the first one's instant is no longer there.
    if (!m_ring->startWritten && m_ring->due.isValid())
        writeStart(std::nullopt);
    m_ring->tracks << path;
}

void RingRecorder::probe()
{
    if (!m_ring || m_ring->startWritten || m_ring->over || !m_ring->due.isValid()) {
        m_probe.stop();
        return;
    }
    const QDateTime first = m_device.firstSampleTime();
    // An instant long before the second belongs to the track played before, which a device
    // may still be answering for just after the switch.
    if (first.isValid() && m_ring->due.msecsTo(first) > -kStaleMs) {
        writeStart(m_ring->due.msecsTo(first));
        return;
    }
    if (!m_probe.isActive()) {
        m_probeLeft = kProbeSpanMs / kProbeIntervalMs;
        m_probe.start();
    } else if (--m_probeLeft <= 0) {
        writeStart(std::nullopt); // a device that cannot tell
    }
}

void RingRecorder::writeStart(std::optional<qint64> lateMs)
{
    m_probe.stop();
    m_ring->startWritten = true;
    // Beside the output's state, where a bell in zones rang and where it failed.
    QStringList note;
    if (m_startNote)
        note << m_startNote();
    note << outputsNote(m_device.outputOutcomes(), m_device.routeProblem());
    note.removeAll(QString());
    write(m_ring->due, m_ring->test ? event::kTestStart : event::kStart, m_ring->key, lateMs,
          m_ring->tracks.mid(0, 1), note.join(QStringLiteral("; ")), m_ring->timetable);
}

void RingRecorder::onFinished()
{
    if (!m_ring || m_ring->over)
        return;
    closeRing(m_ring->test ? event::kTestEnd : event::kEnd,
              QStringLiteral("%1 passes").arg(m_player.cyclesDone()));
}

void RingRecorder::closeRing(const QString& eventName, const QString& note)
{
    if (!m_ring->startWritten && m_ring->due.isValid()) {
        const QDateTime first = m_device.firstSampleTime();
        writeStart(first.isValid() && m_ring->tracks.size() == 1 ? std::optional(m_ring->due.msecsTo(first))
                                                                 : std::nullopt);
    }
    QString text = note;
    if (eventName == event::kCutOff && m_ring->tracksPerPass > 0)
        // The last track heard is the one cut off: only the passes before it are whole.
        text = QStringLiteral("%1 passes done, %2 tracks, %3")
                   .arg((m_ring->tracks.size() - 1) / m_ring->tracksPerPass)
                   .arg(m_ring->tracks.size())
                   .arg(note);
    write(m_ring->due.isValid() ? m_ring->due : m_clock.now(), eventName, m_ring->key, std::nullopt,
          m_ring->tracks, text);
    m_ring->over = true;
    m_probe.stop();
}

void RingRecorder::onFailed(const QString& text)
{
    const QString path = m_lastPath;
    const QString note = !path.isEmpty() && !QFileInfo::exists(path)
                             ? QStringLiteral("file missing: ") + path
                             : QStringLiteral("back-end error: ") + text;
    if (!m_ring || m_ring->over) {
        write(m_clock.now(), event::kFailed, {}, std::nullopt, {}, note);
        return;
    }
    if (!m_ring->due.isValid()) {
        m_ring->failure = note; // written when the due check reports the start
        return;
    }
    writeFailure(note);
}

void RingRecorder::writeFailure(const QString& note)
{
    if (!m_ring->tracks.isEmpty() && !m_ring->startWritten) {
        const QDateTime first = m_device.firstSampleTime();
        writeStart(first.isValid() && m_ring->tracks.size() == 1 ? std::optional(m_ring->due.msecsTo(first))
                                                                 : std::nullopt);
    }
    write(m_ring->due, m_ring->test ? event::kTestFailed : event::kFailed, m_ring->key, std::nullopt,
          m_ring->tracks, note);
    m_ring->over = true;
    m_probe.stop();
}

void RingRecorder::onHeldBack(const QString& key, const QDateTime& second)
{
    // Asked of the rule the due check itself used, with what the due check holds.
    if (!knowsTimetables()) {
        const DueVerdict verdict = dueVerdict(TimeValue{m_scheduler->timeList().value(key)},
                                              m_scheduler->paramsOf(key), m_holidays->list(), second.date());
        write(second, event::kSilent, key, std::nullopt, {}, silenceReason(verdict));
        return;
    }
    // The entry of the timetable the date rings; a time only other timetables hold is no
    // entry of the day, and nothing of it is journaled.
    const calendar::DayPlan plan = m_scheduler->planFor(second.date());
    const auto stored = m_scheduler->storedFor(key, second.date());
    if (!stored)
        return;
    const DueVerdict verdict = dueVerdict(TimeValue{stored->first}, TimeParams::parse(stored->second),
                                          m_holidays->list(), second.date(), plan);
    if (verdict == DueVerdict::Due)
        return;
    QString note = silenceReason(verdict);
    // The calendar spoke for the date: the reason is its own, not the entry's.
    if (plan.mode != calendar::DayPlan::Mode::Usual)
        note += QStringLiteral(" (%1)").arg(plan.fullReason());
    write(second, event::kSilent, key, std::nullopt, {}, note, plan.timetable);
}

void RingRecorder::onSkipped(const QString& key, const QDateTime& second)
{
    write(second, event::kSilent, key, std::nullopt, {},
          QStringLiteral("skipped: a later entry fell due in the same late tick"));
}

void RingRecorder::onFolderEmpty(const QString& key, const QDateTime& second)
{
    write(second, event::kFailed, key, std::nullopt, {}, QStringLiteral("empty folder"));
}

void RingRecorder::write(const QDateTime& when, const QString& eventName, const QString& key,
                         std::optional<qint64> lateMs, const QStringList& tracks, const QString& note,
                         const QString& timetable)
{
    // A date's first line is its day line, even when a bell of the date comes before the tick.
    if (knowsTimetables() && when.date() > m_dayNoted)
        noteDay(when);
    m_journal.record(Record{when, eventName, key, lateMs, tracks, note, timetable});
}

} // namespace lq::journal
