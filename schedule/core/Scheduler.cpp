#include "schedule/core/Scheduler.h"

#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/ScheduleEntry.h"
#include "storage/IniStore.h"

#include <QMetaMethod>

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
        armTimer();
        tick();
    });
    connect(&m_player, &Player::finished, this, &Scheduler::onPlayerFinished);
}

void Scheduler::reloadTimeList()
{
    m_timeList = ini::readSectionValues(m_folder.timeMusicList(), kTimeSection);
    rebuildIndex();
}

void Scheduler::setTimeList(const NameValueList& list)
{
    m_timeList = list;
    rebuildIndex();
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
    return 500 - ms % 500 + kTickOffsetMs;
}

void Scheduler::armTimer()
{
    m_timer.start(msecsToNextTick(m_clock.now()));
}

void Scheduler::tick()
{
    const QDateTime nowSecond = wholeSecond(m_clock.now());
    if (!nowSecond.isValid())
        return;

    if (!m_lastChecked.isValid() || nowSecond < m_lastChecked) {
        // The first tick serves only its own second. A clock set back does the same; entries
        // that already started for their second of that day are kept from starting again by
        // m_startedOn.
        m_lastChecked = nowSecond.addSecs(-1);
    } else {
        // Seconds no tick met (a busy machine, a short freeze) are served late; anything older
        // than the catch-up span (suspend, a jump forward) is left out. A second tick within the
        // same second finds nothing left to do.
        m_lastChecked = qMax(m_lastChecked, nowSecond.addSecs(-kCatchUpSeconds - 1));
    }

    // The cursor is the member itself: a tick re-entered from a prompt's event loop inside
    // startAt() carries on from the next second, so no second is examined twice.
    while (m_lastChecked < nowSecond) {
        m_lastChecked = m_lastChecked.addSecs(1);
        startAt(m_lastChecked);
    }
    announce(nowSecond);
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
    const QString paramsLine = ini::readString(m_folder.timeMusicList(), kParamsSection, key, QString());
    const TimeParams params = TimeParams::parse(paramsLine);
    if (paramsLine.isEmpty() || !params.isComplete())
        return std::nullopt; // deleted or cleared since the list was loaded
    if (!isPlayDate(params, second.date()))
        return std::nullopt;
    return Candidate{line, key, value.raw, paramsLine};
}

void Scheduler::startAt(const QDateTime& second)
{
    const QString key = timeKey(second.time());
    if (!m_index.contains(key))
        return;
    const auto started = m_startedOn.constFind(key);
    if (started != m_startedOn.constEnd() && started.value() == second.date())
        return;
    const std::optional<Candidate> due = candidateAt(second);
    if (!due) {
        Q_EMIT entryHeldBack(key, second);
        return;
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
        return;
    }

    m_startedOn.insert(due->key, second.date());
    setPlayingTime(due->key);

    if (entry.dayKind == int(DayKind::Once)) {
        m_timeList.removeAt(due->line);
        rebuildIndex();
        ini::deleteKey(m_folder.timeMusicList(), kTimeSection, due->key);
        ini::deleteKey(m_folder.timeMusicList(), kParamsSection, due->key);
        Q_EMIT temporaryEntryStarted(due->key);
    }

    m_player.startCycle();
    Q_EMIT entryStarted(due->key, second, handedOver);
}

void Scheduler::announce(const QDateTime& nowSecond)
{
    static const QMetaMethod dueSoon = QMetaMethod::fromSignal(&Scheduler::entryDueSoon);
    if (!isSignalConnected(dueSoon))
        return;
    const QDateTime next = nowSecond.addSecs(1);
    if (m_lastAnnounced == next)
        return;
    m_lastAnnounced = next;
    const QString key = timeKey(next.time());
    const auto started = m_startedOn.constFind(key);
    if (started != m_startedOn.constEnd() && started.value() == next.date())
        return;
    if (const std::optional<Candidate> due = candidateAt(next))
        Q_EMIT entryDueSoon(due->key, next);
}

void Scheduler::onPlayerFinished(bool temporary)
{
    const QString key = m_playingTime;
    setPlayingTime(QString());
    if (temporary)
        Q_EMIT temporaryEntryFinished(key);
}

} // namespace lq
