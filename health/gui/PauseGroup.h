#pragma once

#include <QGroupBox>

class QCheckBox;
class QDateTimeEdit;
class QLabel;

namespace lq {
class Clock;
class Prompter;
namespace health {

class PauseGate;

// "暂停响铃" on the settings tab: pause until resumed, or until the moment chosen; the state
// shown follows the gate (the tray menu and lingquanctl change it too).
class PauseGroup : public QGroupBox
{
    Q_OBJECT
public:
    PauseGroup(PauseGate& gate, const Clock& clock, Prompter& prompter, QWidget* parent = nullptr);

    // The gate's state into the widgets.
    void load();

private:
    void apply();

    PauseGate& m_gate;
    const Clock& m_clock;
    Prompter& m_prompter;
    QCheckBox* m_pause = nullptr;
    QCheckBox* m_untilOn = nullptr;
    QDateTimeEdit* m_until = nullptr;
    QLabel* m_state = nullptr;
    bool m_loading = false;
};

} // namespace health
} // namespace lq
