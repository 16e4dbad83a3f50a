#pragma once

#include "calendar/core/DayPlan.h"

#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>

namespace lq::calendar {

// What one day of the month grid shows, from how the date rings (resolve()): its number and
// whether it is today, the timetable's name, and the state and label under it ("休息 春节",
// "补班·周一", "按周三 运动会"), in the timetable's colour or grey when off.
struct DayCell
{
    QString number;
    QString timetable;
    QString state; // "休息", "补班·周一", "按周一" or empty
    QString label; // the day's label, the holiday's name, the period's label; empty by default
    QColor colour;
    bool today = false;

    QString text() const;
};

DayCell dayCell(const DayPlan& plan, const QDate& date, bool today, const QStringList& timetables);

// A light colour per timetable, the same as long as the list of names is: the default is white,
// the named ones take the palette's colours in their order.
QColor timetableColour(const QString& name, const QStringList& timetables);
QColor offDayColour();

} // namespace lq::calendar
