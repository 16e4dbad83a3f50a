#include "calendar/gui/WeekGroup.h"

#include "ui_WeekGroup.h"

#include "platform/gui/Guarded.h"
#include "storage/ini/IniStore.h"
#include "storage/ini/RefusedWrites.h"

#include <QCheckBox>
#include <QScopeGuard>
#include <QSignalBlocker>

namespace lq {

WeekGroup::WeekGroup(WorkWeek week, Prompter& prompter, QWidget* parent)
    : QGroupBox(parent), m_ui(std::make_unique<Ui::WeekGroup>()), m_week(std::move(week)), m_prompter(prompter)
{
    m_ui->setupUi(this);
    m_days = {m_ui->chkMonday, m_ui->chkTuesday,  m_ui->chkWednesday, m_ui->chkThursday,
              m_ui->chkFriday, m_ui->chkSaturday, m_ui->chkSunday};
    // toggled fires exactly when the state changes, whether a user clicked or code set it:
    // the loader relies on this to write back what it loads.
    for (QCheckBox* box : std::as_const(m_days))
        connect(box, &QCheckBox::toggled, this, [this, box] { chkFridayClick(box); });
}

WeekGroup::~WeekGroup() = default;

void WeekGroup::loadWeekSettings(ini::RefusedWrites* refused)
{
    ini::RefusedWrites own;
    m_loading = refused ? refused : &own;
    const auto done = qScopeGuard([this] { m_loading = nullptr; });
    for (int day = 1; day <= 7; ++day)
        m_days.at(day - 1)->setChecked(m_week.isWorkingDay(day));
    if (!refused && !own.isEmpty())
        reportError(m_prompter, own.text());
}

void WeekGroup::chkFridayClick(QCheckBox* sender)
{
    if (!sender)
        return;
    const QString key = sender->objectName().mid(3, 10);
    const int day = WorkWeek::dayOfKey(key);
    if (day == 0)
        return;
    if (m_week.setWorkingDay(day, sender->isChecked()))
        return;
    if (m_loading) {
        // The box shows what the file says; only writing it back failed.
        m_loading->add(m_week.configFile(), QStringLiteral("Week"), {WorkWeek::writtenKey(day)},
                       ini::lastWriteError());
        return;
    }
    // The file keeps the old state, and so does the box.
    {
        const QSignalBlocker block(sender);
        sender->setChecked(!sender->isChecked());
    }
    reportError(m_prompter, ini::writeFailureText(m_week.configFile()));
}

} // namespace lq
