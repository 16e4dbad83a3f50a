#pragma once

#include "storage/files/ProgramFolder.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lq {

class Prompter;

// The chooser above the schedule list: the timetable the list, the editor and the test ring
// act on, and the timetables made (empty or as a copy of the one chosen), renamed and removed
// by the rules the companion's `timetable` command follows (Timetables), with its refusals.
class TimetableBar : public QWidget
{
    Q_OBJECT
public:
    TimetableBar(ProgramFolder folder, Prompter& prompter, QWidget* parent = nullptr);

    // The chosen timetable's name; calendar::defaultTimetable() for the default.
    QString current() const;
    // Chooses `name` when it exists; false otherwise (the choice stays).
    bool choose(const QString& name);
    // The names as the folder now holds them (another program may have changed them); the
    // choice stays while its timetable exists, else the default is chosen.
    void refresh();

Q_SIGNALS:
    // The choice changed (by the user, or because the chosen timetable is gone).
    void chosen(const QString& name);
    // A timetable was made, renamed or removed here.
    void timetablesChanged();

private:
    void addClick(bool copy);
    void renameClick();
    void removeClick();
    // The names listed again, `choice` chosen; tells `chosen` when the choice changed.
    void fill(const QString& choice);

    ProgramFolder m_folder;
    Prompter& m_prompter;
    QComboBox* m_combo = nullptr;
    QLineEdit* m_name = nullptr;
    QString m_current;
};

} // namespace lq
