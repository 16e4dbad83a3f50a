#pragma once

#include <QString>
#include <QStringList>

namespace lq::health {

// The entries of one timetable as the tray menu's "立即响铃" lists them: the timetable's name
// (empty: the timetable today rings, listed alone without a name) and its entries' keys.
struct TimetableKeys
{
    QString timetable;
    QStringList keys;
};

} // namespace lq::health
