#pragma once

#include "platform/core/Clock.h"
#include "schedule/core/Planner.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

#include <optional>

namespace lq {

class Holidays;
class Library;
class Scheduler;

namespace journal {

// "下一次：" and the next start as the day, the time and its first track's name, e.g.
// "下一次：今天 8:00:00 上课.mp3"; "下一次：无" when nothing is planned.
QString nextBellText(const std::optional<PlannedStart>& next, const QDateTime& now);

// Keeps the next-bell text up to date from the same planner `lingquanctl next` uses: again
// when the schedule, the holidays or the library change, after each start, and when the shown
// start has passed (it may have been held back, and tomorrow's differs).
class NextBell : public QObject
{
    Q_OBJECT
public:
    NextBell(const Clock& clock, Scheduler& scheduler, Holidays& holidays, const Library& library,
             QString timeMusicListFile, QObject* parent = nullptr);

    QString text() const { return m_text; }
    // Plans again now, on a worker thread: a schedule of tens of thousands of entries takes a
    // good part of a second to plan, which neither the window nor the due check waits for.
    // The text changes when the newest planning asked for has finished.
    void refresh();
    // Plans once the running event has ended; the changes above ask for it this way.
    void refreshSoon() { m_soon.start(); }
    // Whether a planning asked for has not yet given its text.
    bool isPlanning() const { return m_soon.isActive() || m_pending > 0; }

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    const Clock& m_clock;
    Scheduler& m_scheduler;
    Holidays& m_holidays;
    const Library& m_library;
    QString m_file;
    QString m_text;
    QTimer m_passed;
    QTimer m_soon;
    // Of the newest planning asked for; shared with the worker, which skips a planning that a
    // newer one has overtaken before it began.
    std::shared_ptr<std::atomic<quint64>> m_generation = std::make_shared<std::atomic<quint64>>(0);
    int m_pending = 0; // plannings under way
    // One planning at a time, below the due check's and the media device's threads in priority.
    // Declared last: it is gone first, waiting for a planning under way.
    QThreadPool m_pool;
    void show(const std::optional<PlannedStart>& next);
};

} // namespace journal
} // namespace lq
