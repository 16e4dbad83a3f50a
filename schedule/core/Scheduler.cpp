#include "schedule/core/Scheduler.h"

#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/DueRule.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/ScheduleFile.h"

#include <QMetaMethod>

#include <utility>

namespace lq {

namespace {

QDateTime wholeSecond(const QDateTime& t)
{
    // Subtracting keeps the instant's own offset (a time in the repeated hour of a
    // daylight-saving change stays the one it was).
    return t.addMSecs(-t.time().msec());
}

} // namespace

Scheduler::Scheduler(const Clock& clock, ProgramFolder folder, Player& player, const Holidays& holidays,
                     const Library& library, QObject* parent)
    : QObject(parent), m_clock(clock), m_folder(std::move(folder)), m_player(player), m_holidays(holidays),
      m_library(library)
{
    // Each tick re-arms the timer for kTickOffsetMs after the next whole second of the wall
    // clock, so a due second is met a few milliseconds after it begins and the ticks do not
    // drift.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // Armed again before the work, so ticks go on while a prompt opened during the work runs
    // its own event loop.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // One reading of the clock serves both.
        const QDateTime now = m_clock.now();
        m_timer.start(msecsToNextTick(now));
        tickAt(now);
        runPending();
        Q_EMIT ticked(now);
    });
    connect(&m_player, &Player::finished, this, &Scheduler::onPlayerFinished);
    // A day's plan names the holiday period it lies in.
    connect(&m_holidays, &Holidays::changed, this, [this] { m_planDate = QDate(); });
    // Removals run after the tick that queued them (a zero timeout), never inside it.
    m_removalTimer.setSingleShot(true);
    connect(&m_removalTimer, &QTimer::timeout, this, [this] { runBetweenTicks([this] { removePending(); }); });
}

Scheduler::~Scheduler()
{
    if (m_removals.isEmpty())
        return;
    ScheduleFile file(m_folder.timeMusicList());
    file.setLockWaitMs(kFinalRemovalWaitMs);
    for (const Removal& r : std::as_const(m_removals)) {
        ScheduleFile file(r.path);
        file.setLockWaitMs(kFinalRemovalWaitMs);
        file.removeIfUnchanged(r.key, r.value);
    }
}

void Scheduler::runBetweenTicks(std::function<void()> work)
{
    if (m_tickDepth == 0 && (!m_timer.isActive() || m_timer.remainingTime() > kQuietMs)) {
        work();
        return;
    }
    m_pending.append(std::move(work));
    if (!m_timer.isActive() && m_tickDepth == 0)
        runPending();
}

void Scheduler::runPending()
{
    if (m_tickDepth > 0)
        return;
    const QList<std::function<void()>> work = std::exchange(m_pending, {});
    for (const auto& w : work)
        w();
}

void Scheduler::setPlayingTime(const QString& key)
{
    m_playingTime = key;
    Q_EMIT playingTimeChanged(key);
}

void Scheduler::setRunning(bool on)
{
    if (on)
        armTimer();
    else
        m_timer.stop();
}

bool Scheduler::isRunning() const
{
    return m_timer.isActive();
}

int Scheduler::msecsToNextTick(const QDateTime& now)
{
    const int ms = now.time().msec();
    return ms < kTickOffsetMs ? kTickOffsetMs - ms : 1000 - ms + kTickOffsetMs;
}

void Scheduler::armTimer()
{
    m_timer.start(msecsToNextTick(m_clock.now()));
}

void Scheduler::tick()
{
    tickAt(m_clock.now());
}

void Scheduler::tickAt(const QDateTime& now)
{
    if (!now.isValid())
        return;
    const qint64 ms = now.toMSecsSinceEpoch();
    const qint64 nowSecond = ms >= 0 ? ms / 1000 : -((999 - ms) / 1000);

    if (m_lastChecked == kNever || nowSecond < m_lastChecked) {
        // The first tick serves only its own second. A clock set back does the same; entries
        // that already started for their second of that day are kept from starting again by
        // m_startedOn.
        m_lastChecked = nowSecond - 1;
    } else {
        // Seconds no tick met (a busy machine, a short freeze, a clock stepped forward) are
        // served late; anything older than the catch-up span (suspend, a long jump) is left
        // out, and told. A second tick within the same second finds nothing left to do.
        const qint64 oldest = nowSecond - kCatchUpSeconds - 1;
        if (m_lastChecked < oldest)
            Q_EMIT secondsLeftOut(QDateTime::fromSecsSinceEpoch(m_lastChecked + 1),
                                  QDateTime::fromSecsSinceEpoch(oldest));
        m_lastChecked = qMax(m_lastChecked, oldest);
    }

    // Of the seconds not yet served, only the latest with an entry due that has something to
    // play starts: entries started together in one tick would each cut the one before off after
    // a moment, so only the last would be heard anyway; one that plays nothing would silence
    // the span. The span is claimed before anything starts, so a tick re-entered from a
    // prompt's event loop inside startAt() carries on after it and examines no second twice.
    const qint64 from = m_lastChecked;
    m_lastChecked = nowSecond;
    ++m_tickDepth;
    bool started = false;
    QList<std::pair<QString, QDateTime>> passedOver; // latest first
    for (qint64 second = nowSecond; second > from; --second) {
        // The time of day of the current second is the clock's own; an earlier one (served
        // late) is worked out from the epoch. Either is made a full local date and time only
        // when an entry has that key.
        const QDateTime at = second == nowSecond ? QDateTime() : QDateTime::fromSecsSinceEpoch(second);
        const QString key = timeKey(second == nowSecond ? now.time() : at.time());
        if (!hasKey(key))
            continue;
        const QDateTime whole = second == nowSecond ? wholeSecond(now) : at;
        // The second pass through an hour the clock goes through twice: the entry had its
        // second on the first pass.
        if (!isOccurrence(whole))
            continue;
        if (started)
            passedOver.append({key, whole});
        else
            started = startAt(whole) == Start::Started;
    }
    // Told in the order of their seconds.
    for (auto it = passedOver.crbegin(); it != passedOver.crend(); ++it)
        passOver(it->first, it->second);
    announce(now, nowSecond);
    --m_tickDepth;
}

void Scheduler::serveFrom(const QDateTime& lastServed)
{
    if (m_lastChecked != kNever || !lastServed.isValid())
        return;
    const qint64 ms = lastServed.toMSecsSinceEpoch();
    m_lastChecked = ms >= 0 ? ms / 1000 : -((999 - ms) / 1000);
}

void Scheduler::passOver(const QString& key, const QDateTime& second)
{
    const auto started = m_startedOn.constFind(key);
    if (started != m_startedOn.constEnd() && started.value() == second.date())
        return;
    const std::optional<Candidate> due = candidateAt(second);
    if (!due) {
        Q_EMIT entryHeldBack(key, second);
        return;
    }
    // A temporary entry stays until it starts: passed over, it rings at its next occurrence.
    Q_EMIT entrySkipped(key, second);
}

std::optional<Scheduler::Candidate> Scheduler::candidateAt(const QDateTime& second) const
{
    const QString key = timeKey(second.time());
    // The play-day rule, the holiday test and the calendar belong to the due second's own
    // date, which differs from today's when a second just before midnight is served after it.
    if (m_year.isEmpty()) {
        const auto it = m_index.constFind(key);
        if (it == m_index.constEnd())
            return std::nullopt;
        const int line = it.value();
        const TimeValue value{m_timeList.valueAt(line)};
        const QString paramsLine = paramsOf(key);
        if (dueVerdict(value, paramsLine, m_holidays.list(), second.date()) != DueVerdict::Due)
            return std::nullopt;
        return Candidate{line, key, value.raw, paramsLine, {}};
    }
    const calendar::DayPlan plan = planFor(second.date());
    const NamedTable* named = nullptr;
    if (!plan.isDefault()) {
        const auto t = m_named.constFind(plan.timetable);
        if (t == m_named.constEnd())
            return std::nullopt;
        named = &*t;
    }
    const QHash<QString, int>& index = named ? named->index : m_index;
    const auto it = index.constFind(key);
    if (it == index.constEnd())
        return std::nullopt;
    const int line = it.value();
    const TimeValue value{(named ? named->list : m_timeList).valueAt(line)};
    const QString paramsLine = named ? named->params.value(key.toLower()) : paramsOf(key);
    if (dueVerdict(value, TimeParams::parse(paramsLine), m_holidays.list(), second.date(), plan) != DueVerdict::Due)
        return std::nullopt;
    return Candidate{line, key, value.raw, paramsLine, named ? plan.timetable : QString()};
}

Scheduler::Start Scheduler::startAt(const QDateTime& second)
{
    const QString key = timeKey(second.time());
    if (!hasKey(key))
        return Start::None;
    const auto started = m_startedOn.constFind(key);
    if (started != m_startedOn.constEnd() && started.value() == second.date())
        return Start::None;
    const std::optional<Candidate> due = candidateAt(second);
    if (!due) {
        Q_EMIT entryHeldBack(key, second);
        return Start::None;
    }
    if (m_holdBack && m_holdBack(second)) {
        Q_EMIT entryPaused(due->key, second);
        return Start::None;
    }

    Q_EMIT statusChanged(QStringLiteral("时间到了，进入播放"));

    DueEntry entry = dueEntry(due->key, TimeValue{due->value}, TimeParams::parse(due->params));
    const EntryRouting routing = routingIn(due->table, due->key);
    entry.zones = routing.zones;
    entry.volume = routing.volume;
    const QDateTime handedOver = m_clock.now();
    if (!m_player.loadDueEntry(entry, m_library.musicLib())) {
        // A folder without playable files: only the status text tells.
        Q_EMIT entryFolderEmpty(key, second);
        return Start::NothingToPlay;
    }

    m_startedOn.insert(due->key, second.date());
    setPlayingTime(due->key);

    if (entry.dayKind == int(DayKind::Once))
        dropTemporary(*due);

    m_player.startCycle();
    Q_EMIT entryStarted(due->key, second, handedOver);
    return entry.repeatCount > 0 && !entry.tracks.isEmpty() ? Start::Started : Start::NothingToPlay;
}

void Scheduler::announce(const QDateTime& now, qint64 nowSecond)
{
    static const QMetaMethod dueSoon = QMetaMethod::fromSignal(&Scheduler::entryDueSoon);
    if (!isSignalConnected(dueSoon))
        return;
    const qint64 horizon = nowSecond + m_announceSeconds;
    if (m_lastAnnounced > horizon) {
        // The clock went back (or the horizon shrank): the seconds ahead are looked at anew.
        m_lastAnnounced = nowSecond;
        m_announced.reset();
        m_announcedAt = kNever;
    }
    if (m_lastAnnounced >= horizon)
        return;
    if (m_announced && m_announcedAt <= nowSecond)
        m_announced.reset(); // its second has come
    // One bell is got ready at a time, the nearest first: seconds after one announced and
    // still to come are looked at once it has had its second.
    if (m_announced)
        return;
    for (qint64 second = qMax(m_lastAnnounced + 1, nowSecond + 1); second <= horizon; ++second) {
        m_lastAnnounced = second;
        const int ahead = int(second - nowSecond);
        // Idle seconds end here, on a hash look-up of the time of day: no local-time
        // arithmetic, no file. (Across a daylight-saving change the key may differ; the entry
        // then starts at its second without being got ready ahead.)
        if (!hasKey(timeKey(now.time().addSecs(ahead))))
            continue;
        const QDateTime next = wholeSecond(now).addSecs(ahead);
        std::optional<Candidate> found = dueToAnnounce(next);
        if (!found)
            continue;
        m_announced = std::move(found);
        m_announcedAt = second;
        Q_EMIT entryDueSoon(m_announced->key, next);
        return;
    }
}

std::optional<Scheduler::Candidate> Scheduler::dueToAnnounce(const QDateTime& second) const
{
    if (!isOccurrence(second))
        return std::nullopt;
    const QString key = timeKey(second.time());
    const auto started = m_startedOn.constFind(key);
    if (started != m_startedOn.constEnd() && started.value() == second.date())
        return std::nullopt;
    std::optional<Candidate> due = candidateAt(second);
    if (due && m_holdBack && m_holdBack(second))
        return std::nullopt; // nothing to get ready for a bell held back
    return due;
}

void Scheduler::reviewAnnouncement()
{
    static const QMetaMethod dueSoon = QMetaMethod::fromSignal(&Scheduler::entryDueSoon);
    if (!isSignalConnected(dueSoon) || m_lastAnnounced == kNever || m_lastChecked == kNever)
        return;
    if (m_announced && m_announcedAt <= m_lastChecked)
        m_announced.reset(); // it had its second already
    // The nearest entry now due among the seconds looked at ahead (none when they all passed).
    std::optional<Candidate> now;
    qint64 nowAt = kNever;
    for (qint64 second = m_lastChecked + 1; second <= m_lastAnnounced && !now; ++second) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(second);
        if (!hasKey(timeKey(at.time())))
            continue;
        now = dueToAnnounce(at);
        nowAt = second;
    }
    if (now && m_announced && nowAt == m_announcedAt && now->sameAs(*m_announced)) {
        m_announced = now; // same entry; only its line moved
        return;
    }
    const std::optional<Candidate> before = std::exchange(m_announced, now);
    m_announcedAt = now ? nowAt : kNever;
    if (now)
        Q_EMIT entryDueSoon(now->key, QDateTime::fromSecsSinceEpoch(nowAt));
    else if (before)
        Q_EMIT dueSoonWithdrawn(before->key);
}

void Scheduler::onPlayerFinished(bool temporary)
{
    const QString key = m_playingTime;
    setPlayingTime(QString());
    if (temporary)
        Q_EMIT temporaryEntryFinished(key);
}

} // namespace lq
