// The editor half of the schedule tab: the play-day page, the picked tracks and the entry as
// the controls hold it. Kept apart from ScheduleTab.cpp, which holds the list view and the
// changes to the file.
#include "schedule/gui/ScheduleTab.h"

#include "ui_ScheduleTab.h"

#include "library/core/Library.h"
#include "platform/core/Prompter.h"
#include "playback/core/Zones.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>

namespace lq {

void ScheduleTab::setUpRouting()
{
    // Under the entry's tracks, where the list's designed height reached under the status bar:
    // the list gives up the rows nobody saw, and the row stays in sight on every play-day page.
    QWidget* list = m_ui->lstMusic;
    QWidget* page = list->parentWidget();
    list->setGeometry(0, 328, 257, kRoutingRowTop - 4 - 328);
    auto* zonesLabel = new QLabel(QStringLiteral("分区："), page);
    zonesLabel->setGeometry(0, kRoutingRowTop + 3, 36, 16);
    m_zonesButton = new QToolButton(page);
    m_zonesButton->setObjectName(QStringLiteral("btnZones"));
    m_zonesButton->setGeometry(36, kRoutingRowTop, 124, 20);
    m_zonesButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_zonesButton);
    menu->setObjectName(QStringLiteral("mnuZones"));
    m_zonesButton->setMenu(menu);
    // Another program may define or remove zones while the window is open.
    connect(menu, &QMenu::aboutToShow, this, &ScheduleTab::fillZoneMenu);
    auto* volumeLabel = new QLabel(QStringLiteral("音量："), page);
    volumeLabel->setGeometry(166, kRoutingRowTop + 3, 36, 16);
    m_volume = new QSpinBox(page);
    m_volume->setObjectName(QStringLiteral("spnVolume"));
    m_volume->setGeometry(202, kRoutingRowTop, 55, 20);
    m_volume->setRange(0, EntryRouting::kFullVolume);
    m_volume->setValue(EntryRouting::kFullVolume);
    m_volume->setSuffix(QStringLiteral("%"));
    fillZoneMenu();
}

void ScheduleTab::fillZoneMenu()
{
    QMenu* menu = m_zonesButton->menu();
    menu->clear();
    QAction* all = menu->addAction(Zones::allZones());
    all->setCheckable(true);
    all->setChecked(m_zones.isEmpty());
    connect(all, &QAction::triggered, this, [this] { zoneToggled(Zones::allZones(), true); });
    menu->addSeparator();
    QStringList names;
    for (const Zone& zone : Zones(m_folder.config()).list())
        names << zone.name;
    for (const QString& name : m_zones)
        if (!names.contains(name))
            names << name;
    for (const QString& name : std::as_const(names)) {
        const bool defined = Zones(m_folder.config()).exists(name);
        QAction* action = menu->addAction(defined ? name : name + QStringLiteral("（未定义）"));
        action->setData(name);
        action->setCheckable(true);
        action->setChecked(m_zones.contains(name));
        connect(action, &QAction::triggered, this, [this, name](bool on) { zoneToggled(name, on); });
    }
    showZones();
}

void ScheduleTab::zoneToggled(const QString& name, bool on)
{
    if (name == Zones::allZones())
        m_zones.clear();
    else if (on && !m_zones.contains(name))
        m_zones << name;
    else if (!on)
        m_zones.removeAll(name);
    fillZoneMenu();
}

void ScheduleTab::showZones()
{
    m_zonesButton->setText(m_zones.isEmpty() ? Zones::allZones() : m_zones.join(u','));
}

bool ScheduleTab::zonesStillDefined()
{
    // A zone ticked here may have been removed since by another program: refused as the
    // companion refuses an unknown zone, rather than saved to ring where nothing is defined.
    const Zones zones(m_folder.config());
    for (const QString& zone : std::as_const(m_zones)) {
        if (!zones.exists(zone)) {
            m_prompter.showMainInfo(QStringLiteral("没有分区“%1”。").arg(zone));
            return false;
        }
    }
    return true;
}

EntryRouting ScheduleTab::routing() const
{
    return EntryRouting{m_zones, m_volume->value()};
}

void ScheduleTab::cbbPlayDateChange(int index)
{
    if (index >= 0 && index < m_ui->nbPlayDateParams->count())
        m_ui->nbPlayDateParams->setCurrentIndex(index);
}

void ScheduleTab::btnMusicAddClick()
{
    const PickResult result = m_picker.pick(m_selMusicType == 1 ? 1 : 2);
    if (!result.ok)
        return;

    QListWidget* lst = m_ui->lstMusic;
    if (const std::optional<Refusal> refusal =
            checkAddTracks(lst->count(), m_selMusicType, result.type, result.picked.count())) {
        showRefusal(*refusal);
        return;
    }

    m_selMusicType = result.type;
    for (const QString& line : result.picked.lines()) {
        m_selMusic.append(line);
        lst->addItem(line);
    }
}

void ScheduleTab::btnMusicDelClick()
{
    QListWidget* lst = m_ui->lstMusic;
    const QList<QListWidgetItem*> selected = lst->selectedItems();
    if (selected.isEmpty()) {
        m_prompter.showMainInfo(QStringLiteral("请选择要删除的歌曲铃声！"));
        return;
    }
    const QString line = selected.first()->text();
    delete selected.first();
    const int i = m_selMusic.lines().indexOf(line);
    if (i >= 0)
        m_selMusic.removeAt(i);
}

void ScheduleTab::btnMusicClearClick()
{
    m_ui->lstMusic->clear();
    m_selMusic.clear();
}

EntryDraft ScheduleTab::draft() const
{
    auto mask = [](const QList<QCheckBox*>& boxes) {
        QString s;
        s.reserve(boxes.size());
        for (const QCheckBox* box : boxes)
            s += box->isChecked() ? u'1' : u'0';
        return s;
    };
    EntryDraft d;
    d.time = m_ui->dtpTime->time();
    d.repeatText = m_ui->edtCycle->text();
    d.musicType = m_selMusicType;
    d.tracks = m_selMusic;
    d.playMode = PlayMode(m_ui->cbbPlayMode->currentIndex() + 1);
    d.dayKind = DayKind(m_ui->cbbPlayDate->currentIndex());
    d.weekMask = mask(m_weekBoxes);
    d.monthMask = mask(m_dayBoxes);
    d.fixedDate = m_ui->dtpPlayDateFixedDate->date();
    d.exempt = m_ui->chkRejectHoliday->isChecked();
    return d;
}

QString ScheduleTab::playDateParams() const
{
    return lq::playDateParams(draft());
}

void ScheduleTab::showRefusal(const Refusal& refusal)
{
    if (refusal.kind == Refusal::Kind::Warning)
        m_prompter.showWarning(refusal.text);
    else
        m_prompter.showMainInfo(refusal.text);
}

} // namespace lq
