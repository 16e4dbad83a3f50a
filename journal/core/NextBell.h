#pragma once

#include "platform/core/Clock.h"
#include "schedule/core/Planner.h"

#include <QObject>
#include <QTimer>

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
    // Plans again now; the changes above ask for it right after the event that made them.
    void refresh();
    // Plans once the running event has ended: a large schedule takes a noticeable time to plan,
    // which the window's start need not wait for.
    void refreshSoon() { m_soon.start(); }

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
};

} // namespace journal
} // namespace lq
