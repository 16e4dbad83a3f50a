#include "web/pages/ScheduleTableCache.h"

namespace lq::web {

bool ScheduleTableCache::madeFrom(const NameValueList& times, const NameValueList& params,
                                  const NameValueList& library) const
{
    return times == m_times && params == m_params && library == m_library;
}

QString ScheduleTableCache::table(const NameValueList& times, const NameValueList& params,
                                  const NameValueList& library, int pageNo, const Render& render)
{
    {
        std::lock_guard lock(m_mutex);
        if (madeFrom(times, params, library)) {
            const auto it = m_pages.constFind(pageNo);
            if (it != m_pages.cend())
                return *it;
        }
    }
    // Rendered outside the lock: other pages, and requests that find theirs, need not wait.
    QString html = render();
    std::lock_guard lock(m_mutex);
    // A request that read other lists (older or newer) while this one rendered replaces the
    // kept tables; each table is checked against its own lists when it is asked for, so the
    // order in which requests finish can cost a render but never serve a wrong table.
    if (!madeFrom(times, params, library)) {
        m_times = times;
        m_params = params;
        m_library = library;
        m_pages.clear();
    }
    m_pages.insert(pageNo, html);
    return html;
}

} // namespace lq::web
