#pragma once

#include "calendar/core/CalendarFile.h"
#include "calendar/core/ImportedDay.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>

namespace lq::calendar {

// The days of a file of statutory holidays, ready to replace the imported days of its years.
struct HolidayImport
{
    QMap<QDate, ImportedDay> days;
    QList<int> years;                  // the years the file speaks for
    QList<CalendarProblem> problems;   // any problem: nothing of the file is to be stored

    bool isGood() const { return problems.isEmpty() && !years.isEmpty(); }
};

// Reads a holiday file: the holiday-cn JSON format (an object with `days`, each with `name`,
// `date` and `isOffDay`) or iCalendar (all-day events, DTEND exclusive; a summary beginning
// with "上班" or "补班" marks make-up working days, every other event off days), told apart by
// their contents. A file with any broken part yields problems and is imported not at all: a
// holiday taken without its make-up days (or the other way round) would ring a wrong day.
// `path` names the file in messages only.
HolidayImport readHolidayFile(const QString& path, const QByteArray& bytes);
HolidayImport readHolidayJson(const QString& path, const QByteArray& bytes);
HolidayImport readHolidayIcs(const QString& path, const QByteArray& bytes);

// Gives every make-up day the weekday it follows: that of the last off day of the same
// holiday name falling on Monday to Friday; Monday when none does.
void assignMakeupWeekdays(QMap<QDate, ImportedDay>& days);

// The holiday's name in an iCalendar summary: "春节假期" and "上班(补春节假期)" both name
// "春节", as the JSON format names it.
QString holidayNameOfSummary(const QString& summary);

} // namespace lq::calendar
