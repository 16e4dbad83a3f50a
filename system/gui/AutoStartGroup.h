#pragma once

#include <QGroupBox>
#include <memory>

namespace Ui {
class AutoStartGroup;
}

namespace lq {

class AutoStartSetting;
class Prompter;
namespace ini {
class RefusedWrites;
}

// The group box "基本设置" with the box that starts the program at logon. Ticking or unticking
// it, by hand or by code, registers or removes the program and stores the choice. A failure
// on a click is shown by the general error report; the box keeps its new state, except when
// the file refused the choice: then it shows the stored one.
class AutoStartGroup : public QGroupBox
{
    Q_OBJECT
public:
    AutoStartGroup(AutoStartSetting& setting, Prompter& prompter, QWidget* parent = nullptr);
    ~AutoStartGroup() override;

    // Start-up: ticks the box when the stored choice is on, which registers the program again
    // (its path may have changed). A failure shows the start-up prompt; start-up goes on.
    // When the file refuses the choice written back (a missing key), the box and the
    // registration still follow the file as read; the refused key goes to `refused`, or, when
    // none is given, into a report of its own.
    void loadAutoStartSetting(ini::RefusedWrites* refused = nullptr);

private:
    void chkAutoStartClick(bool on);

    std::unique_ptr<Ui::AutoStartGroup> m_ui;
    AutoStartSetting& m_setting;
    Prompter& m_prompter;
};

} // namespace lq
