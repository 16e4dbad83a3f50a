// The editor half of the schedule tab: the play-day page, the picked tracks and the entry as
// the controls hold it. Kept apart from ScheduleTab.cpp, which holds the list view and the
// changes to the file.
#include "schedule/gui/ScheduleTab.h"

#include "ui_ScheduleTab.h"

#include "library/core/Library.h"
#include "platform/core/Prompter.h"

#include <QCheckBox>

namespace lq {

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
