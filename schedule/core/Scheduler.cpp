#include "schedule/core/Scheduler.h"

#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/ScheduleEntry.h"
#include "storage/ini/IniStore.h"

#include <QMetaMethod>

#include <utility>

namespace lq {

namespace {

const QString kTimeSection = QStringLiteral("Time");
const QString kParamsSection = QStringLiteral("TimeParams");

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
    // Each tick re-arms the timer for the next half-second boundary of the wall clock, so a
    // due second is met a few milliseconds after it begins and the ticks do not drift.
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
}

void Scheduler::reloadTimeList()
{
    const QString file = m_folder.timeMusicList();
    setSchedule(ini::readSectionValues(file, kTimeSection), ini::readSectionValues(file, kParamsSection));
}

void Scheduler::setSchedule(const NameValueList& timeList, const NameValueList& params)
{
    takeParams(params);
    m_timeList = timeList;
    rebuildIndex();
    reviewAnnouncement();
}

void Scheduler::setTimeList(const NameValueList& list)
{
    setSchedule(list, ini::readSectionValues(m_folder.timeMusicList(), kParamsSection));
}

void Scheduler::takeParams(const NameValueList& params)
{
    m_params.clear();
    m_params.reserve(params.count());
    for (int i = params.count() - 1; i >= 0; --i)
        m_params.insert(params.nameAt(i).toLower(), params.valueAt(i));
}

QString Scheduler::paramsOf(const QString& key) const
{
    return m_params.value(key.toLower());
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

void Scheduler::rebuildIndex()
{
    m_index.clear();
    m_index.reserve(m_timeList.count());
    // A key listed twice: the first line is the one that counts, as a scan from the top finds;
    // walking backwards leaves the first line's index in place.
    for (int i = m_timeList.count() - 1; i >= 0; --i)
        m_index.insert(m_timeList.nameAt(i), i);
    Q_EMIT timeListChanged();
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
        // out. A second tick within the same second finds nothing left to do.
        m_lastChecked = qMax(m_lastChecked, nowSecond - kCatchUpSeconds - 1);
    }

    // Of the seconds not yet served, only the latest with an entry due starts: entries started
    // together in one tick would each cut the one before off after a moment, so only the last
    // would be heard anyway. The span is claimed before anything starts, so a tick re-entered
    // from a prompt's event loop inside startAt() carries on after it and examines no second
    // twice.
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
        if (!m_index.contains(key))
            continue;
        const QDateTime whole = second == nowSecond ? wholeSecond(now) : at;
        if (started)
            passedOver.append({key, whole});
        else
            started = startAt(whole);
    }
    // Told in the order of their seconds.
    for (auto it = passedOver.crbegin(); it != passedOver.crend(); ++it)
        passOver(it->first, it->second);
    announce(now, nowSecond);
    --m_tickDepth;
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
    // A temporary entry had its one day: kept, it would ring tomorrow instead.
    if (TimeParams::parse(due->params).dayKind().value_or(0) == int(DayKind::Once))
        dropTemporary(due->line, due->key);
    Q_EMIT entrySkipped(key, second);
}

void Scheduler::dropTemporary(int line, const QString& key)
{
    m_timeList.removeAt(line);
    rebuildIndex();
    // Both lines go in one write: a kill between two writes would leave one of them.
    ini::Batch(m_folder.timeMusicList()).remove(kTimeSection, key).remove(kParamsSection, key).commit();
    m_params.remove(key.toLower());
    Q_EMIT temporaryEntryStarted(key);
}

std::optional<Scheduler::Candidate> Scheduler::candidateAt(const QDateTime& second) const
{
    const QString key = timeKey(second.time());
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return std::nullopt;
    const int line = it.value();
    const TimeValue value{m_timeList.valueAt(line)};
    if (!value.enabled())
        return std::nullopt;
    // The play-day rule and the holiday test belong to the due second's own date, which differs
    // from today's when a second just before midnight is served after it.
    if (!value.exemptFromHolidays() && m_holidays.contains(second))
        return std::nullopt;
    const QString paramsLine = paramsOf(key);
    const TimeParams params = TimeParams::parse(paramsLine);
    if (paramsLine.isEmpty() || !params.isComplete())
        return std::nullopt; // deleted or cleared since the list was loaded
    if (!isPlayDate(params, second.date()))
        return std::nullopt;
    return Candidate{line, key, value.raw, paramsLine};
}

bool Scheduler::startAt(const QDateTime& second)
{
    const QString key = timeKey(second.time());
    if (!m_index.contains(key))
        return false;
    const auto started = m_startedOn.constFind(key);
    if (started != m_startedOn.constEnd() && started.value() == second.date())
        return false;
    const std::optional<Candidate> due = candidateAt(second);
    if (!due) {
        Q_EMIT entryHeldBack(key, second);
        return false;
    }
    if (m_holdBack && m_holdBack(second)) {
        Q_EMIT entryPaused(due->key, second);
        return false;
    }

    Q_EMIT statusChanged(QStringLiteral("时间到了，进入播放"));

    const TimeParams params = TimeParams::parse(due->params);
    DueEntry entry;
    entry.key = due->key;
    entry.tracks = TimeValue{due->value}.tracks();
    entry.repeatCount = params.repeatCount().value_or(0);
    entry.musicType = params.type().value_or(1);
    entry.playMode = params.playMode().value_or(1);
    entry.dayKind = params.dayKind().value_or(0);

    const QDateTime handedOver = m_clock.now();
    if (!m_player.loadDueEntry(entry, m_library.musicLib())) {
        // A folder without playable files: only the status text tells.
        Q_EMIT entryFolderEmpty(key, second);
        return true;
    }

    m_startedOn.insert(due->key, second.date());
    setPlayingTime(due->key);

    if (entry.dayKind == int(DayKind::Once))
        dropTemporary(due->line, due->key);

    m_player.startCycle();
    Q_EMIT entryStarted(due->key, second, handedOver);
    return true;
}

void Scheduler::announce(const QDateTime& now, qint64 nowSecond)
{
    static const QMetaMethod dueSoon = QMetaMethod::fromSignal(&Scheduler::entryDueSoon);
    if (!isSignalConnected(dueSoon))
        return;
    if (m_lastAnnounced == nowSecond + 1)
        return;
    m_lastAnnounced = nowSecond + 1;
    m_announced.reset();
    // Idle seconds end here, on a hash look-up of the next second's time of day: no local-time
    // arithmetic, no file. (Across a daylight-saving change the next second's key may differ;
    // the entry then starts at its second without being got ready ahead.)
    if (!m_index.contains(timeKey(now.time().addSecs(1))))
        return;
    const QDateTime next = wholeSecond(now).addSecs(1);
    const QString key = timeKey(next.time());
    const auto started = m_startedOn.constFind(key);
    if (started != m_startedOn.constEnd() && started.value() == next.date())
        return;
    m_announced = candidateAt(next);
    if (m_announced && m_holdBack && m_holdBack(next))
        m_announced.reset(); // nothing to get ready for a bell held back
    if (m_announced)
        Q_EMIT entryDueSoon(m_announced->key, next);
}

void Scheduler::reviewAnnouncement()
{
    static const QMetaMethod dueSoon = QMetaMethod::fromSignal(&Scheduler::entryDueSoon);
    if (!isSignalConnected(dueSoon) || m_lastAnnounced == kNever || m_lastChecked == kNever ||
        m_lastAnnounced <= m_lastChecked)
        return; // nothing announced for a second still to come
    const QDateTime next = QDateTime::fromSecsSinceEpoch(m_lastAnnounced);
    std::optional<Candidate> now;
    const QString key = timeKey(next.time());
    const auto started = m_startedOn.constFind(key);
    if (m_index.contains(key) && (started == m_startedOn.constEnd() || started.value() != next.date()))
        now = candidateAt(next);
    if (now && m_announced && now->sameAs(*m_announced)) {
        m_announced = now; // same entry; only its line moved
        return;
    }
    const std::optional<Candidate> before = std::exchange(m_announced, now);
    if (now)
        Q_EMIT entryDueSoon(now->key, next);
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
