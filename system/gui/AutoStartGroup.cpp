#include "system/gui/AutoStartGroup.h"

#include "platform/core/Error.h"
#include "platform/core/Prompter.h"
#include "platform/gui/Guarded.h"
#include "storage/ini/IniStore.h"
#include "storage/ini/RefusedWrites.h"
#include "system/core/AutoStartSetting.h"
#include "ui_AutoStartGroup.h"

#include <QSignalBlocker>

namespace lq {

AutoStartGroup::AutoStartGroup(AutoStartSetting& setting, Prompter& prompter, QWidget* parent)
    : QGroupBox(parent), m_ui(std::make_unique<Ui::AutoStartGroup>()), m_setting(setting),
      m_prompter(prompter)
{
    m_ui->setupUi(this);
    // toggled, not clicked: a state set by code must run the same handler as a click.
    connect(m_ui->chkAutoStart, &QCheckBox::toggled, this, &AutoStartGroup::chkAutoStartClick);
}

AutoStartGroup::~AutoStartGroup() = default;

void AutoStartGroup::loadAutoStartSetting(ini::RefusedWrites* refused)
{
    const bool on = m_setting.storedOn();
    if (m_ui->chkAutoStart->isChecked() == on)
        return;
    // The state changes, so the click logic runs; it is called here rather than through the
    // signal because a failure at start-up gets its own prompt instead of the error report.
    {
        const QSignalBlocker block(m_ui->chkAutoStart);
        m_ui->chkAutoStart->setChecked(on);
    }
    try {
        if (m_setting.apply(on, AutoStartSetting::Origin::FromFile))
            return;
    } catch (...) {
        m_prompter.showError(AutoStartSetting::startupFailureText());
        return;
    }
    ini::RefusedWrites own;
    ini::RefusedWrites& note = refused ? *refused : own;
    note.add(m_setting.configFile(), QStringLiteral("base"), {QStringLiteral("AutoStart")}, ini::lastWriteError());
    if (!refused)
        reportError(m_prompter, own.text());
}

void AutoStartGroup::chkAutoStartClick(bool on)
{
    guarded(m_prompter, [&] {
        if (m_setting.apply(on))
            return;
        // The file keeps the old choice, and so does the box.
        {
            const QSignalBlocker block(m_ui->chkAutoStart);
            m_ui->chkAutoStart->setChecked(!on);
        }
        throw Error(ini::writeFailureText(m_setting.configFile()));
    });
}

} // namespace lq
