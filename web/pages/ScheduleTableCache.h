#pragma once

#include "storage/ini/NameValueList.h"

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

namespace lq::web {

// The schedule page's table (a page of rows and the page links), kept per timetable and page
// number. Making
// one page of a schedule of ten thousand entries looks each row's parameter line up in a list
// of that size and renders two hundred rows, and fifty phones may ask at once; between changes
// every one of them gets the same table.
//
// A kept table is handed out only while the lists it was made from, the timetable's four (entries,
// parameters, zones, volumes) and the library's, are equal to those the request has just read.
// The store hands out the very same shared lists for a file it has verified unchanged (stamp,
// and bytes when the stamp is too young to trust), so the comparison costs a pointer check then;
// a file it read again is compared in full. File times alone could miss a change made within one
// tick of the clock, and a table from before a change must never be served once the change can
// be read.
class ScheduleTableCache
{
public:
    using Render = std::function<QString()>;

    // What a table is made from.
    struct Lists
    {
        NameValueList times;
        NameValueList params;
        NameValueList zones;
        NameValueList volumes;
        NameValueList library;

        bool operator==(const Lists&) const = default;
    };

    // The table of page `pageNo` of `timetable` for these lists: the kept one, or what `render`
    // makes of them. The timetable is part of the key, not only its lists: two timetables with
    // equal entries still have tables of their own, whose links name their timetable.
    QString table(const QString& timetable, const Lists& lists, int pageNo, const Render& render);

private:
    struct Kept
    {
        Lists lists;
        QHash<int, QString> pages; // page number -> table, all made from `lists`
    };

    std::mutex m_mutex;
    QHash<QString, Kept> m_timetables; // timetable name -> its kept tables
};

} // namespace lq::web
