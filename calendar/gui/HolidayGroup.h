#pragma once

#include <QGroupBox>

#include <functional>
#include <memory>

namespace Ui {
class HolidayGroup;
}

namespace lq {

class Holidays;
class Prompter;

// The holiday periods on the settings page (group "grp3"): the list of stored periods, two
// month-day pickers, save and delete.
class HolidayGroup : public QGroupBox
{
    Q_OBJECT
public:
    // `setDueCheckRunning` switches the due check's timer; it is off while the periods the
    // check reads are refilled. A change the file refuses is reported through `prompter`.
    HolidayGroup(Holidays& holidays, Prompter& prompter, std::function<void(bool)> setDueCheckRunning,
                 QWidget* parent = nullptr);
    ~HolidayGroup() override;

    // Rebuilds the rows from section "Holiday" as it is in the file.
    void loadHolidayList();

public Q_SLOTS:
    void btnHolidaySaveClick();
    void btnHolidayDelClick();

private:
    void refillPeriods(const std::function<bool()>& change);

    std::unique_ptr<Ui::HolidayGroup> m_ui;
    Holidays& m_holidays;
    Prompter& m_prompter;
    std::function<void(bool)> m_setDueCheckRunning;
};

} // namespace lq
