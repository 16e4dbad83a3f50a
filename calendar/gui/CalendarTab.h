#pragma once

#include "calendar/core/SchoolCalendar.h"
#include "storage/files/ProgramFolder.h"

#include <QDate>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTreeWidget;

namespace lq {

class Clock;
class FileChooser;
class Holidays;
class Prompter;

namespace calendar {

// The tab "校历": a month grid of how each date rings (its timetable by name and colour, off
// days, make-up days as "补班·周一", labels, today), where a click sets the date as the editor
// beside it says (off, a make-up day, a timetable) or clears it; the list of periods with their
// own editor; "导入节假日…" and "不执行调休". Every change is one write of Calendar.ini, after
// which `calendarChanged` tells the due check.
class CalendarTab : public QWidget
{
    Q_OBJECT
public:
    // `timetableNames`: the named timetables as they now are (the default not among them).
    CalendarTab(ProgramFolder folder, const Clock& clock, const Holidays& holidays, Prompter& prompter,
                FileChooser& chooser, std::function<QStringList()> timetableNames, QWidget* parent = nullptr);
    ~CalendarTab() override;

    // Reads the calendar and the timetables again and shows them (after another program
    // changed them, or the holiday periods).
    void reload();
    // Shows the month of `date`.
    void showMonth(const QDate& date);
    QDate shownMonth() const { return m_month; }
    // The date the grid's cell (row, column) stands for; invalid outside the month.
    QDate dateAt(int row, int column) const;

Q_SIGNALS:
    // Calendar.ini was written here.
    void calendarChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildDayEditor();
    QWidget* buildPeriods();
    void fillGrid();
    void fillPeriods();
    void fillTimetableChoices();
    // The calendar as stored, for a change; nullopt (and the user told) when the file has lines
    // that do not read: nothing is built on what was left out of it.
    bool loadWhole();
    void dayClicked(int row, int column);
    void addPeriod();
    void removePeriod();
    void importHolidays();
    void makeupToggled(bool ignore);
    void written(bool ok, const QString& error);

    ProgramFolder m_folder;
    const Clock& m_clock;
    const Holidays& m_holidays;
    Prompter& m_prompter;
    FileChooser& m_chooser;
    std::function<QStringList()> m_timetableNames;

    SchoolCalendar m_calendar;
    QStringList m_names;
    QString m_problem; // why the file does not read as a whole; empty when it does
    QDate m_month;     // the first of the month shown

    QLabel* m_monthLabel = nullptr;
    QLabel* m_problemLabel = nullptr;
    QTableWidget* m_grid = nullptr;
    QComboBox* m_dayAction = nullptr;
    QComboBox* m_dayWeekday = nullptr;
    QComboBox* m_dayTimetable = nullptr;
    QLineEdit* m_dayLabel = nullptr;
    QTreeWidget* m_periods = nullptr;
    QLineEdit* m_periodBegin = nullptr;
    QLineEdit* m_periodEnd = nullptr;
    QComboBox* m_periodTimetable = nullptr;
    QLineEdit* m_periodLabel = nullptr;
    QCheckBox* m_ignoreMakeup = nullptr;
};

} // namespace calendar
} // namespace lq
