/*
 * Puts an alarm start and stop into the tray menu and onto the status bar, whichever of the two is
 * given. Both act on the program folder through startAlarm and stopAlarm, then reload the gate.
 * The gate's changed signal drives update, which shows only the control that fits the current
 * state.
 */
#include "app/AlarmControls.h"

#include "health/core/Alarm.h"
#include "platform/core/Clock.h"
#include "platform/core/Prompter.h"
#include "runtime/core/AlarmControl.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>

namespace lq {

namespace {

QString userName()
{
    // USER first, then LOGNAME; an empty result is journaled as "-".
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    return user.isEmpty() ? QStringLiteral("-") : user;
}

} // namespace

AlarmControls::AlarmControls(ProgramFolder folder, const Clock& clock, Prompter& prompter,
                             health::AlarmGate& gate, QMenu* trayMenu, QStatusBar* statusBar, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_clock(clock), m_prompter(prompter), m_gate(gate)
{
    if (trayMenu) {
        // An empty menu yields a null action here, and inserting before null appends, so the new
        // actions still appear.
        QAction* first = trayMenu->actions().value(0);
        m_start = new QAction(QStringLiteral("紧急铃"), trayMenu);
        m_start->setObjectName(QStringLiteral("actAlarm"));
        m_stop = new QAction(QStringLiteral("停止紧急铃"), trayMenu);
        m_stop->setObjectName(QStringLiteral("actAlarmStop"));
        trayMenu->insertAction(first, m_start);
        trayMenu->insertAction(first, m_stop);
        trayMenu->insertSeparator(first);
        connect(m_start, &QAction::triggered, this, &AlarmControls::start);
        connect(m_stop, &QAction::triggered, this, &AlarmControls::stop);
    }
    if (statusBar) {
        m_button = new QPushButton(statusBar);
        m_button->setObjectName(QStringLiteral("btnAlarm"));
        statusBar->addPermanentWidget(m_button);
        // One button serves both ways: the gate's state at the click picks stop or start.
        connect(m_button, &QPushButton::clicked, this, [this] { m_gate.runsNow() ? stop() : start(); });
    }
    connect(&m_gate, &health::AlarmGate::changed, this, &AlarmControls::update);
    // Called once here so the controls match a gate that was already ringing before any change
    // signal.
    update();
}

AlarmControls::~AlarmControls() = default;

QString AlarmControls::question()
{
    return QStringLiteral(
        "确定要响紧急铃吗？\n正在播放的铃声立即停止，紧急铃反复播放直到停止；其间所有定时铃声都不响。");
}

void AlarmControls::start()
{
    // Already ringing: only bring the controls up to date, without asking again.
    if (m_gate.runsNow())
        return update();
    if (m_prompter.showQuestion(question()) != Prompter::Answer::Ok)
        return;
    AlarmRequest request;
    request.who = userName();
    request.from = QStringLiteral("window");
    // An empty text means the start succeeded; anything else is the reason shown to the user.
    const QString why = startAlarm(m_folder, m_clock.now(), request, false);
    // Reloaded even after a failure, so the gate reads whatever the files now hold.
    m_gate.reload();
    if (!why.isEmpty())
        m_prompter.showWarning(why);
}

void AlarmControls::stop()
{
    // Stopping asks nothing first, unlike starting.
    const QString why = stopAlarm(m_folder, m_clock.now(), userName(), QStringLiteral("window"), false);
    m_gate.reload();
    if (!why.isEmpty())
        m_prompter.showWarning(why);
}

void AlarmControls::update()
{
    // Each control is checked because it is null when its menu or bar was not given, or once it
    // has been deleted.
    const bool runs = m_gate.runsNow();
    if (m_start)
        m_start->setVisible(!runs);
    if (m_stop)
        m_stop->setVisible(runs);
    if (m_button) {
        m_button->setText(runs ? QStringLiteral("停止紧急铃") : QStringLiteral("紧急铃"));
        // Red while it rings, so that a glance at the window says why no bell rings.
        m_button->setStyleSheet(
            runs ? QStringLiteral("QPushButton{color:white;background:#c00;font-weight:bold}") : QString());
    }
}

} // namespace lq
