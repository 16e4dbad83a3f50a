#include "web/pages/ScheduleTableCache.h"

namespace lq::web {

QString ScheduleTableCache::table(const QString& timetable, const Lists& lists, int pageNo,
                                  const Render& render)
{
    {
        std::lock_guard lock(m_mutex);
        const auto kept = m_timetables.constFind(timetable);
        if (kept != m_timetables.cend() && kept->lists == lists) {
            const auto it = kept->pages.constFind(pageNo);
            if (it != kept->pages.cend())
                return *it;
        }
    }
    // Rendered outside the lock: other pages, and requests that find theirs, need not wait.
    QString html = render();
    std::lock_guard lock(m_mutex);
    // A request that read other lists (older or newer) while this one rendered replaces the
    // kept tables; each table is checked against its own lists when it is asked for, so the
    // order in which requests finish can cost a render but never serve a wrong table.
    Kept& kept = m_timetables[timetable];
    if (!(kept.lists == lists)) {
        kept.lists = lists;
        kept.pages.clear();
    }
    kept.pages.insert(pageNo, html);
    return html;
}

} // namespace lq::web
