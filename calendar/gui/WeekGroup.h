#pragma once

#include "calendar/core/Holidays.h"

#include <QGroupBox>

#include <memory>

class QCheckBox;

namespace Ui {
class WeekGroup;
}

namespace lq {

class Prompter;
namespace ini {
class RefusedWrites;
}

// The stored working week (group "grp2", hidden on the settings page): seven day boxes whose
// state is written back to section "Week" whenever it changes, by a click or from code.
class WeekGroup : public QGroupBox
{
    Q_OBJECT
public:
    // A state the file refuses is reported through `prompter`; the box then shows the stored one.
    WeekGroup(WorkWeek week, Prompter& prompter, QWidget* parent = nullptr);
    ~WeekGroup() override;

    // Sets the seven boxes from the file; a box whose state changes writes it back. The boxes
    // show what the file says also when writing back is refused: the refused keys go to
    // `refused`, or, when none is given, into one report at the end of the load.
    void loadWeekSettings(ini::RefusedWrites* refused = nullptr);

    // The shared handler of the seven boxes: stores the state of `sender` under its name
    // without the "chk" prefix.
    void chkFridayClick(QCheckBox* sender);

private:
    std::unique_ptr<Ui::WeekGroup> m_ui;
    WorkWeek m_week;
    Prompter& m_prompter;
    QList<QCheckBox*> m_days; // Monday … Sunday
    // Set while the stored week is being loaded.
    ini::RefusedWrites* m_loading = nullptr;
};

} // namespace lq
