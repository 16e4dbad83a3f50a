/*
 * Turns one date's resolved plan into what its cell in the month grid shows. dayCell fills the
 * number, today flag, timetable, state, label and colour; text() joins them into at most three
 * lines. Colours come from timetableColour for running days and offDayColour for off days.
 */
#include "calendar/gui/DayCell.h"

#include "calendar/core/CalendarText.h"

namespace lq::calendar {

QString DayCell::text() const
{
    // The second line is the timetable's name. A third line appears only when the state or the
    // label is non-empty, and trimming drops the joining space when just one of them is set.
    QStringList lines{today ? number + QStringLiteral(" 今天") : number, timetable};
    const QString under = (state + u' ' + label).trimmed();
    if (!under.isEmpty())
        lines << under;
    return lines.join(u'\n');
}

QColor timetableColour(const QString& name, const QStringList& timetables)
{
    static const QList<QColor> palette = {QColor(0xdb, 0xea, 0xfe), QColor(0xdc, 0xfc, 0xe7),
                                          QColor(0xfe, 0xf9, 0xc3), QColor(0xfc, 0xe7, 0xf3),
                                          QColor(0xed, 0xe9, 0xfe), QColor(0xff, 0xed, 0xd5),
                                          QColor(0xcf, 0xfa, 0xfe), QColor(0xe7, 0xe5, 0xe4)};
    // The colour follows the name's place in the list and wraps after the palette's eight entries,
    // so index 9 takes entry 1. The default name, and any name not in the list, stays white.
    const qsizetype i = timetables.indexOf(name);
    if (name == defaultTimetable() || i < 0)
        return QColor(Qt::white);
    return palette.at(i % palette.size());
}

QColor offDayColour()
{
    return QColor(0xd4, 0xd4, 0xd4);
}

DayCell dayCell(const DayPlan& plan, const QDate& date, bool today, const QStringList& timetables)
{
    DayCell cell;
    cell.number = QString::number(date.day());
    cell.today = today;
    cell.timetable = plan.timetable;
    // An off day wins over everything else. A Workday plan on Saturday or Sunday is a make-up day.
    // On a weekday, a state shows only when the plan runs another weekday's bells, for example a
    // Tuesday whose plan says weekday 3.
    if (plan.off)
        cell.state = QStringLiteral("休息");
    else if (plan.mode == DayPlan::Mode::Workday && date.dayOfWeek() >= 6)
        cell.state = QStringLiteral("补班·") + weekdayName(plan.weekday);
    else if (plan.mode == DayPlan::Mode::Workday && plan.weekday != date.dayOfWeek())
        cell.state = QStringLiteral("按") + weekdayName(plan.weekday);
    // The reason's words after its kind: "day: 运动会", "imported: 春节", "period: 期中",
    // "holiday: 10-1..10-7"; the default has none.
    const qsizetype colon = plan.reason.indexOf(QStringLiteral(": "));
    // A period without a label of its own is named by its timetable, shown already.
    if (colon >= 0 && plan.reason.mid(colon + 2) != plan.timetable)
        cell.label = plan.reason.mid(colon + 2);
    // A timetable named by the plan but not found is added to the label in brackets, even when the
    // label is otherwise empty.
    if (!plan.missing.isEmpty())
        cell.label += QStringLiteral("（无作息表%1）").arg(plan.missing);
    cell.colour = plan.off ? offDayColour() : timetableColour(plan.timetable, timetables);
    return cell;
}

} // namespace lq::calendar
