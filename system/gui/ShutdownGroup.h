#pragma once

#include <QGroupBox>

class QCheckBox;
#include <memory>

namespace Ui {
class ShutdownGroup;
}

namespace lq {

class Clock;
class Prompter;
class CountdownWindow;
class ShutdownScheduler;
namespace ini {
class RefusedWrites;
}

// The group box "自动关机" of the settings tab: the shutdown box and time, the countdown box and
// its lead time in minutes. Ticking a box, by hand or by code, runs its handler; the logic and
// the shutdown timer live in the scheduler, the countdown window is kept here.
class ShutdownGroup : public QGroupBox
{
    Q_OBJECT
public:
    // A setting the file refuses is reported through `prompter`; its box then shows what is
    // stored.
    ShutdownGroup(ShutdownScheduler& scheduler, Clock& clock, Prompter& prompter, QWidget* parent = nullptr);
    ~ShutdownGroup() override;

    // Start-up: the time, the lead time, then the shutdown box and the countdown box from the
    // stored settings; ticking the boxes applies and writes them back. The boxes show what the
    // file says also when writing back is refused: the refused keys go to `refused`, or, when
    // none is given, into one report at the end of the load.
    void loadShutdownSettings(ini::RefusedWrites* refused = nullptr);

    // The countdown window while one exists (it may be hidden), else null.
    CountdownWindow* countdownWindow() const { return m_countdown.get(); }

private:
    void chkShotdownClick(bool on);
    void chkShowGuanjiHintClick(bool on);
    void undoTick(QCheckBox* box, bool stored);
    void noteRefused();
    void showShutdownAt(const QDateTime& at);
    void openCountdown(const QDateTime& endTime);
    void destroyCountdown();

    std::unique_ptr<Ui::ShutdownGroup> m_ui;
    ShutdownScheduler& m_scheduler;
    Clock& m_clock;
    Prompter& m_prompter;
    std::unique_ptr<CountdownWindow> m_countdown;
    // Set while the stored settings are being loaded.
    ini::RefusedWrites* m_loading = nullptr;
};

} // namespace lq
