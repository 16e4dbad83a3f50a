#include "journal/core/NextBell.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "schedule/core/Scheduler.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lq::journal {

namespace {

QString dayText(const QDate& day, const QDate& today)
{
    if (day == today)
        return QStringLiteral("今天");
    if (day == today.addDays(1))
        return QStringLiteral("明天");
    if (day.year() == today.year())
        return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
    return QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
}

QString trackName(const PlannedStart& s)
{
    const QString path = s.paths.value(0);
    if (path.isEmpty())
        return s.tracks.isEmpty() ? QString() : QStringLiteral("#") + s.tracks.first();
    // A folder's path ends in a separator: its own name is shown.
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

} // namespace

QString nextBellText(const std::optional<PlannedStart>& next, const QDateTime& now)
{
    if (!next)
        return QStringLiteral("下一次：无");
    QString text = QStringLiteral("下一次：") + dayText(next->at.date(), now.date()) + u' ' +
                   next->at.time().toString(QStringLiteral("H:mm:ss"));
    const QString name = trackName(*next);
    if (!name.isEmpty())
        text += u' ' + name;
    return text;
}

NextBell::NextBell(const Clock& clock, Scheduler& scheduler, Holidays& holidays, const Library& library,
                   QString timeMusicListFile, QObject* parent)
    : QObject(parent), m_clock(clock), m_scheduler(scheduler), m_holidays(holidays), m_library(library),
      m_file(std::move(timeMusicListFile))
{
    m_passed.setSingleShot(true);
    connect(&m_passed, &QTimer::timeout, this, &NextBell::refresh);
    // Planning reads the parameter lines: it runs after the event that asked for it (never
    // inside the due check's tick, where the next second's entry may be waiting), once for
    // any number of changes in that event.
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, &NextBell::refresh);
    auto later = [this] {
        refreshSoon();
    };
    connect(&scheduler, &Scheduler::timeListChanged, this, later);
    connect(&scheduler, &Scheduler::entryStarted, this, later);
    connect(&holidays, &Holidays::changed, this, later);
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
}

void NextBell::refresh()
{
    m_soon.stop();
    const QDateTime now = m_clock.now();
    // From the next whole second: the one under way is the due check's already.
    const QDateTime from = now.addMSecs(1000 - now.time().msec());
    // Copies, shared with the lists they come from: the worker never reads what this thread
    // may change meanwhile.
    const quint64 generation = ++*m_generation;
    auto plan = [times = m_scheduler.timeList(), file = m_file, holidays = m_holidays.list(),
                 year = m_scheduler.schoolYear(), music = m_library.musicLib(), from, generation,
                 newest = m_generation]() -> std::optional<PlannedStart> {
        if (*newest != generation)
            return std::nullopt; // overtaken: its result would not be shown
        const QList<PlannedStart> starts = nextStarts(times, file, holidays, year, music, from, 1);
        return starts.isEmpty() ? std::nullopt : std::optional(starts.first());
    };
    ++m_pending;
    auto* watcher = new QFutureWatcher<std::optional<PlannedStart>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        --m_pending;
        // Only the newest planning is shown: an older one may have missed a change.
        if (generation == *m_generation)
            show(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, std::move(plan)));
}

void NextBell::show(const std::optional<PlannedStart>& next)
{
    const QDateTime now = m_clock.now();
    const QString text = nextBellText(next, now);
    // Plan again once the shown start has passed, and at midnight, when "明天" becomes "今天";
    // at least hourly, so a clock that jumps is caught up with.
    qint64 ms = now.msecsTo(QDateTime(now.date().addDays(1), QTime(0, 0))) + 1000;
    if (next)
        ms = qMin(ms, now.msecsTo(next->at) + 1000);
    m_passed.start(int(std::clamp<qint64>(ms, 1000, 3600 * 1000)));
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged(text);
}

} // namespace lq::journal
