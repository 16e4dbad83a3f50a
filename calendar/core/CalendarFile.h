#pragma once

#include "calendar/core/SchoolCalendar.h"

#include <QList>
#include <QString>

#include <functional>

namespace lq::calendar {

// A line of the calendar file that does not read.
struct CalendarProblem
{
    QString file;
    int line = 0; // 1-based; 0 when the file as a whole is at fault
    QString text;

    // "FILE: line N: TEXT"
    QString message() const;
};

// The calendar's file (Calendar.ini beside the other data files, in sections of its own):
//   [Periods]  1=BEGIN,END,TIMETABLE,LABEL …   in the order listed
//   [Days]     YYYY-MM-DD=off|workday|timetable,WEEKDAY,TIMETABLE,LABEL
//   [Imported] YYYY-MM-DD=off,NAME | on,NAME,WEEKDAY
//   [Calendar] FollowMakeup=1|0
// Texts are escaped (calendar/core/CalendarText.h). A folder without the file has an empty
// calendar. Every change is one locked batch, read and written under one hold of the lock.
class CalendarFile
{
public:
    explicit CalendarFile(QString path);
    const QString& path() const { return m_path; }

    // The calendar; lines that do not read are left out and listed in `problems`.
    SchoolCalendar load(QList<CalendarProblem>* problems = nullptr) const;

    bool addPeriod(const CalendarPeriod& period);
    // Removes the period listed `number`th (1-based); false when there is none (lastError()).
    bool removePeriod(int number);
    // Sets each date from `first` to `last`, replacing what they held.
    bool setDays(const QDate& first, const QDate& last, const DaySetting& setting);
    bool clearDays(const QDate& first, const QDate& last);
    // Replaces the imported days of every year in `years` by `days`.
    bool replaceImported(const QList<int>& years, const QMap<QDate, ImportedDay>& days);
    bool setFollowMakeup(bool on);

    const QString& lastError() const { return m_error; }

    static QString periodsSection();
    static QString daysSection();
    static QString importedSection();
    static QString settingsSection();

    // The stored value texts.
    static QString periodValue(const CalendarPeriod& p);
    static QString dayValue(const DaySetting& s);
    static QString importedValue(const ImportedDay& d);

private:
    bool locked(const std::function<bool()>& change);

    QString m_path;
    QString m_error;
};

} // namespace lq::calendar
