#include "calendar/gui/HolidayGroup.h"

#include "calendar/core/Holidays.h"
#include "platform/gui/Guarded.h"
#include "storage/ini/IniStore.h"

#include "ui_HolidayGroup.h"

#include <QHeaderView>

namespace lq {

HolidayGroup::HolidayGroup(Holidays& holidays, Prompter& prompter, std::function<void(bool)> setDueCheckRunning,
                           QWidget* parent)
    : QGroupBox(parent), m_ui(std::make_unique<Ui::HolidayGroup>()), m_holidays(holidays), m_prompter(prompter),
      m_setDueCheckRunning(std::move(setDueCheckRunning))
{
    m_ui->setupUi(this);
    QTreeWidget* list = m_ui->lvHoliday;
    list->setColumnWidth(0, 100);
    list->setColumnWidth(1, 100);
    list->setColumnWidth(2, 0);
    list->setColumnHidden(2, true); // "ConfigKey" carries nothing
    connect(m_ui->btnHolidaySave, &QPushButton::clicked, this, &HolidayGroup::btnHolidaySaveClick);
    connect(m_ui->btnHolidayDel, &QPushButton::clicked, this, &HolidayGroup::btnHolidayDelClick);
}

HolidayGroup::~HolidayGroup() = default;

void HolidayGroup::loadHolidayList()
{
    const NameValueList periods = m_holidays.readFile();
    QTreeWidget* list = m_ui->lvHoliday;
    list->setUpdatesEnabled(false);
    list->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(periods.count());
    for (int i = 0; i < periods.count(); ++i)
        rows.append(new QTreeWidgetItem(QStringList{periods.nameAt(i), periods.valueAt(i)}));
    list->addTopLevelItems(rows);
    list->setUpdatesEnabled(true);
}

void HolidayGroup::refillPeriods(const std::function<bool()>& change)
{
    // The due check reads the periods on its own ticks; it stays off while they are replaced.
    // It is on afterwards whatever it was before.
    if (m_setDueCheckRunning)
        m_setDueCheckRunning(false);
    const bool stored = change();
    // The list shows the file either way.
    loadHolidayList();
    if (m_setDueCheckRunning)
        m_setDueCheckRunning(true);
    if (!stored)
        reportError(m_prompter, ini::writeFailureText(m_holidays.configFile()));
}

void HolidayGroup::btnHolidaySaveClick()
{
    // Only month and day count; the pickers' year is ignored.
    const QDate begin = m_ui->dtpHolidayBegin->date();
    const QDate end = m_ui->dtpHolidayEnd->date();
    refillPeriods([&] { return m_holidays.save(begin, end); });
}

void HolidayGroup::btnHolidayDelClick()
{
    const QList<QTreeWidgetItem*> selected = m_ui->lvHoliday->selectedItems();
    if (selected.isEmpty())
        return;
    const QString beginText = selected.first()->text(0);
    refillPeriods([&] { return m_holidays.remove(beginText); });
}

} // namespace lq
