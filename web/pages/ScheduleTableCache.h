#pragma once

#include "storage/ini/NameValueList.h"

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

namespace lq::web {

// The schedule page's table (a page of rows and the page links), kept per page number. Making
// one page of a schedule of ten thousand entries looks each row's parameter line up in a list
// of that size and renders two hundred rows, and fifty phones may ask at once; between changes
// every one of them gets the same table.
//
// A kept table is handed out only while the lists it was made from, the schedule's two and the
// library's, are equal to those the request has just read. The store hands out the very same
// shared lists for a file it has verified unchanged (stamp, and bytes when the stamp is too
// young to trust), so the comparison costs a pointer check then; a file it read again is
// compared in full. File times alone could miss a change made within one tick of the clock, and
// a table from before a change must never be served once the change can be read.
class ScheduleTableCache
{
public:
    using Render = std::function<QString()>;

    // The table of page `pageNo` for these lists: the kept one, or what `render` makes of them.
    QString table(const NameValueList& times, const NameValueList& params, const NameValueList& library,
                  int pageNo, const Render& render);

private:
    bool madeFrom(const NameValueList& times, const NameValueList& params, const NameValueList& library) const;

    std::mutex m_mutex;
    NameValueList m_times;
    NameValueList m_params;
    NameValueList m_library;
    QHash<int, QString> m_pages; // page number -> table, all made from the three lists above
};

} // namespace lq::web
