#include "system/gui/ShutdownGroup.h"

#include "platform/core/Error.h"
#include "platform/gui/Guarded.h"
#include "storage/ini/IniStore.h"
#include "storage/ini/RefusedWrites.h"

#include "system/core/ShutdownScheduler.h"
#include "system/gui/CountdownWindow.h"
#include "ui_ShutdownGroup.h"

#include <QScopeGuard>
#include <QSignalBlocker>

namespace lq {

ShutdownGroup::ShutdownGroup(ShutdownScheduler& scheduler, Clock& clock, Prompter& prompter, QWidget* parent)
    : QGroupBox(parent), m_ui(std::make_unique<Ui::ShutdownGroup>()), m_scheduler(scheduler), m_clock(clock),
      m_prompter(prompter)
{
    m_ui->setupUi(this);
    showShutdownAt(m_scheduler.shutdownAt());
    m_scheduler.setLeadText(m_ui->edtGuanjiHintFengzhong->text());

    // toggled, not clicked: a state set by code must run the same handler as a click.
    connect(m_ui->chkShotdown, &QCheckBox::toggled, this, &ShutdownGroup::chkShotdownClick);
    connect(m_ui->chkShowGuanjiHint, &QCheckBox::toggled, this, &ShutdownGroup::chkShowGuanjiHintClick);
    connect(m_ui->dtpShotdownTime, &QDateTimeEdit::dateTimeChanged, &m_scheduler,
            &ShutdownScheduler::setShutdownAt);
    connect(m_ui->edtGuanjiHintFengzhong, &QLineEdit::textChanged, &m_scheduler,
            &ShutdownScheduler::setLeadText);
    connect(&m_scheduler, &ShutdownScheduler::shutdownAtChanged, this, &ShutdownGroup::showShutdownAt);
    connect(&m_scheduler, &ShutdownScheduler::countdownOpened, this, &ShutdownGroup::openCountdown);
    connect(&m_scheduler, &ShutdownScheduler::countdownDestroyed, this, &ShutdownGroup::destroyCountdown);
}

ShutdownGroup::~ShutdownGroup() = default;

void ShutdownGroup::loadShutdownSettings(ini::RefusedWrites* refused)
{
    ini::RefusedWrites own;
    m_loading = refused ? refused : &own;
    const auto done = qScopeGuard([this] { m_loading = nullptr; });
    const ShutdownScheduler::Settings s = m_scheduler.readSettings();
    // A stored time that cannot be read stops the load here, reported like any error at
    // start-up: arming the default (midnight) instead would shut the computer down at a time
    // nobody chose and overwrite the stored text. The boxes stay unticked, the file untouched.
    if (!s.storedTimeValid)
        throw Error(QStringLiteral("'%1' is not a valid time").arg(s.storedTimeText));
    m_scheduler.setShutdownTime(s.time);
    m_ui->edtGuanjiHintFengzhong->setText(s.leadText);
    m_ui->chkShotdown->setChecked(s.shutdownOn);
    // Also when shutdown stays off: the countdown box is then ticked though disabled.
    m_ui->chkShowGuanjiHint->setChecked(s.hintOn);
    if (!refused && !own.isEmpty())
        reportError(m_prompter, own.text());
}

void ShutdownGroup::chkShotdownClick(bool on)
{
    if (m_loading) {
        if (!m_scheduler.setArmed(on, ShutdownScheduler::Origin::FromFile))
            noteRefused();
    } else if (!m_scheduler.setArmed(on)) {
        // The file still holds the old choice, and so does the box.
        undoTick(m_ui->chkShotdown, !on);
        return;
    }
    // While shutdown is on, the time cannot be edited.
    m_ui->dtpShotdownTime->setEnabled(!on);
    m_ui->chkShowGuanjiHint->setEnabled(on);
    if (!on)
        m_ui->chkShowGuanjiHint->setChecked(false); // already stored off with the shutdown box
}

void ShutdownGroup::chkShowGuanjiHintClick(bool on)
{
    if (m_loading) {
        if (!m_scheduler.setHintOn(on, ShutdownScheduler::Origin::FromFile))
            noteRefused();
    } else if (!m_scheduler.setHintOn(on)) {
        undoTick(m_ui->chkShowGuanjiHint, !on);
        return;
    }
    m_ui->edtGuanjiHintFengzhong->setEnabled(!on);
}

void ShutdownGroup::undoTick(QCheckBox* box, bool stored)
{
    {
        const QSignalBlocker block(box);
        box->setChecked(stored);
    }
    reportError(m_prompter, ini::writeFailureText(m_scheduler.configFile()));
}

void ShutdownGroup::noteRefused()
{
    m_loading->add(m_scheduler.configFile(), QStringLiteral("base"), m_scheduler.refusedKeys(),
                   ini::lastWriteError());
}

void ShutdownGroup::showShutdownAt(const QDateTime& at)
{
    if (m_ui->dtpShotdownTime->dateTime() == at)
        return;
    const QSignalBlocker block(m_ui->dtpShotdownTime);
    m_ui->dtpShotdownTime->setDateTime(at);
}

void ShutdownGroup::openCountdown(const QDateTime& endTime)
{
    // A window of its own, without an owner, so it stays up while the main window is in the tray.
    m_countdown = std::make_unique<CountdownWindow>(m_clock);
    m_countdown->setEndTime(endTime);
    m_countdown->show();
}

void ShutdownGroup::destroyCountdown()
{
    m_countdown.reset();
}

} // namespace lq
