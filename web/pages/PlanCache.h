#pragma once

#include "schedule/core/Planner.h"
#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QList>

#include <mutex>
#include <optional>

namespace lq::web {

// The next starts for the today page. Planning a schedule of ten thousand entries takes a good
// part of a second, and a page may be asked for many times a second; the plan stays true until
// its first start has passed or TimeMusicList.ini, Config.ini (schedule, library, holidays),
// Calendar.ini or a named timetable change, so it is kept until then.
class PlanCache
{
public:
    static constexpr int kCount = 10;

    explicit PlanCache(ProgramFolder folder) : m_folder(std::move(folder)) {}
    QList<PlannedStart> next(const QDateTime& now);
    // How many times it planned (for tests).
    int plans() const
    {
        std::lock_guard lock(m_mutex);
        return m_plans;
    }

private:
    QByteArray stamps() const;
    std::optional<QList<PlannedStart>> kept(const QByteArray& stamps, const QDateTime& now);

    ProgramFolder m_folder;
    std::mutex m_planning; // held while planning: one plan at a time
    mutable std::mutex m_mutex;
    int m_plans = 0;
    QByteArray m_stamps;
    QDateTime m_plannedAt;
    QList<PlannedStart> m_starts;
};

} // namespace lq::web
