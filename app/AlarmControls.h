#pragma once

#include "storage/files/ProgramFolder.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QPushButton;
class QStatusBar;

namespace lq {
class Clock;
class Prompter;
namespace health {
class AlarmGate;
}

// "紧急铃" in the tray menu (first, where a hurried hand finds it) and on the window's status
// bar: a start asks first, then holds every bell back and rings the alarm; while it rings the
// same places offer "停止紧急铃". The ringer of this process is told through its own gate.
class AlarmControls : public QObject
{
    Q_OBJECT
public:
    AlarmControls(ProgramFolder folder, const Clock& clock, Prompter& prompter, health::AlarmGate& gate,
                  QMenu* trayMenu, QStatusBar* statusBar, QObject* parent = nullptr);
    ~AlarmControls() override;

    void start();
    void stop();

    static QString question();

private:
    void update();

    ProgramFolder m_folder;
    const Clock& m_clock;
    Prompter& m_prompter;
    health::AlarmGate& m_gate;
    QPointer<QAction> m_start;
    QPointer<QAction> m_stop;
    QPointer<QPushButton> m_button;
};

} // namespace lq
