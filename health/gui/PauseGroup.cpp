/*
 * Edits the pause gate through two check boxes and a date-time field. Every widget change calls
 * apply, which builds a PauseState from the widgets and hands it to the gate. load writes the
 * gate's state back; it runs on each gate change and after each apply. m_loading keeps load's own
 * widget updates from re-entering apply.
 */
#include "health/gui/PauseGroup.h"

#include "health/core/Pause.h"
#include "platform/core/Prompter.h"
#include "storage/ini/IniStore.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>

namespace lq::health {

PauseGroup::PauseGroup(PauseGate& gate, const Clock& clock, Prompter& prompter, QWidget* parent)
    : QGroupBox(QStringLiteral("暂停响铃"), parent), m_gate(gate), m_clock(clock), m_prompter(prompter)
{
    setObjectName(QStringLiteral("grpPause"));
    m_pause = new QCheckBox(QStringLiteral("暂停响铃"), this);
    m_pause->setObjectName(QStringLiteral("chkPause"));
    m_untilOn = new QCheckBox(QStringLiteral("暂停至"), this);
    m_untilOn->setObjectName(QStringLiteral("chkPauseUntil"));
    m_until = new QDateTimeEdit(this);
    m_until->setObjectName(QStringLiteral("dtPauseUntil"));
    m_until->setDisplayFormat(QStringLiteral("yyyy-MM-dd H:mm:ss"));
    m_until->setCalendarPopup(true);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("lblPauseState"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_pause, 0, 0, 1, 2);
    grid->addWidget(m_untilOn, 1, 0);
    grid->addWidget(m_until, 1, 1);
    grid->addWidget(m_state, 2, 0, 1, 2);

    connect(m_pause, &QCheckBox::toggled, this, &PauseGroup::apply);
    connect(m_untilOn, &QCheckBox::toggled, this, &PauseGroup::apply);
    connect(m_until, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (m_untilOn->isChecked())
            apply();
    });
    connect(&m_gate, &PauseGate::changed, this, &PauseGroup::load);
    load();
}

void PauseGroup::load()
{
    m_loading = true;
    const PauseState s = m_gate.state();
    const QDateTime now = m_clock.now();
    m_pause->setChecked(s.holdsAt(now));
    // A pause whose end has already passed reads as off, because both boxes test holdsAt(now).
    m_untilOn->setChecked(s.holdsAt(now) && s.until.isValid());
    // An hour from now, to the minute, is where a new pause most likely ends.
    m_until->setDateTime(s.until.isValid() && s.holdsAt(now) ? s.until
                                                             : now.addSecs(3600).addSecs(-now.time().second()));
    m_state->setText(pauseStatusText(s, now));
    m_loading = false;
}

void PauseGroup::apply()
{
    if (m_loading)
        return;
    PauseState s;
    // Ticking only the until box also counts as a pause.
    s.paused = m_pause->isChecked() || m_untilOn->isChecked();
    if (s.paused && m_untilOn->isChecked())
        s.until = m_until->dateTime();
    // An end at or before now is refused before it reaches the gate, and load puts the stored
    // state back.
    if (s.paused && s.until.isValid() && s.until <= m_clock.now()) {
        m_prompter.showWarning(QStringLiteral("暂停至的时间已经过去。"));
        load();
        return;
    }
    if (!m_gate.set(s))
        m_prompter.showWarning(ini::writeFailureText(m_gate.configFile()));
    // Reloaded even after a failed set, so the widgets drop the edit that was not stored.
    load();
}

} // namespace lq::health
