#include "schedule/gui/ScheduleTab.h"

#include "ui_ScheduleTab.h"

#include "calendar/core/CalendarText.h"
#include "library/core/Library.h"
#include "library/gui/GridItemDelegate.h"
#include "platform/core/Clock.h"
#include "platform/core/Prompter.h"
#include "schedule/core/EntryRules.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/Scheduler.h"
#include "schedule/core/Timetables.h"
#include "schedule/gui/ScheduleRows.h"
#include "schedule/gui/TimetableBar.h"

#include <QAction>
#include <QDir>
#include <QHash>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>

namespace lq {

namespace {

constexpr Qt::ItemFlags kRowFlags =
    Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;

const int kColumnWidths[ScheduleColumnCount] = {80, 260, 60, 70, 60, 80, 120, 80, 100, 50};
constexpr int kListHeight = 273;
// The timetable chooser takes the top of the list's room; the editor below stays where it is.
constexpr int kBarHeight = 30;

} // namespace

ScheduleTab::ScheduleTab(ProgramFolder folder, Clock& clock, Prompter& prompter, TrackPicker& picker,
                         const Library& library, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::ScheduleTab>()), m_folder(std::move(folder)), m_clock(clock),
      m_prompter(prompter), m_picker(picker), m_library(library), m_scheduler(scheduler),
      m_file(m_folder.timeMusicList())
{
    // A window that waits for another program's hold of the writers' lock freezes: it tries
    // briefly and says so instead.
    m_file.setLockWaitMs(kLockWaitMs);
    m_ui->setupUi(this);

    QTreeWidget* lv = m_ui->lvMusicTime;
    for (int c = 0; c < ScheduleColumnCount; ++c)
        lv->setColumnWidth(c, kColumnWidths[c]);
    lv->setItemDelegate(new GridItemDelegate(lv));

    for (int d = 1; d <= 7; ++d)
        m_weekBoxes << findChild<QCheckBox*>(QStringLiteral("chkPlayDateWeek%1").arg(d));
    for (int d = 1; d <= 31; ++d)
        m_dayBoxes << findChild<QCheckBox*>(QStringLiteral("chkgWorkDay%1").arg(d));

    // Editor defaults: ten seconds ahead, so that a quick save still lies in the future.
    const QDateTime now = m_clock.now();
    m_ui->dtpTime->setTime(now.addSecs(10).time());
    m_ui->cbbPlayMode->setCurrentIndex(0);
    m_ui->cbbPlayDate->setCurrentIndex(0);
    cbbPlayDateChange(m_ui->cbbPlayDate->currentIndex());
    m_ui->dtpPlayDateFixedDate->setDate(now.date());
    m_selMusicType = 1;
    setUpRouting();

    connect(m_ui->cbbPlayDate, &QComboBox::currentIndexChanged, this, &ScheduleTab::cbbPlayDateChange);
    connect(m_ui->btnMusicAdd, &QAbstractButton::clicked, this, &ScheduleTab::btnMusicAddClick);
    connect(m_ui->btnMusicDel, &QAbstractButton::clicked, this, &ScheduleTab::btnMusicDelClick);
    connect(m_ui->btnMusicClear, &QAbstractButton::clicked, this, &ScheduleTab::btnMusicClearClick);
    connect(m_ui->btnSave, &QAbstractButton::clicked, this, &ScheduleTab::btnSaveClick);
    connect(m_ui->btn2, &QAbstractButton::clicked, this, &ScheduleTab::btn2Click);
    connect(m_ui->btnClearTime, &QAbstractButton::clicked, this, &ScheduleTab::btnClearTimeClick);
    // The item's own check-state change, so that a tick set with the keyboard is stored the
    // same way as one set with the mouse.
    connect(lv, &QTreeWidget::itemChanged, this, &ScheduleTab::lvMusicTimeItemChanged);

    // "试听": the row's entry plays now, so a bell can be checked before its day.
    auto* testRing = new QAction(QStringLiteral("试听"), lv);
    testRing->setObjectName(QStringLiteral("actTestRing"));
    lv->addAction(testRing);
    lv->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(testRing, &QAction::triggered, this, [this] {
        if (const QTreeWidgetItem* item = m_ui->lvMusicTime->currentItem())
            Q_EMIT testRingRequested(item->text(ColTime), m_bar->current());
    });

    m_bar = new TimetableBar(m_folder, m_prompter, this);
    m_bar->setObjectName(QStringLiteral("timetableBar"));
    connect(m_bar, &TimetableBar::chosen, this, &ScheduleTab::onTimetableChosen);
    connect(m_bar, &TimetableBar::timetablesChanged, this, [this] { m_scheduler.reloadTimeList(); });

    connect(&m_scheduler, &Scheduler::playingTimeChanged, this, &ScheduleTab::onPlayingTimeChanged);
    connect(&m_scheduler, &Scheduler::temporaryEntryFinished, this, &ScheduleTab::onTemporaryEntryFinished);
}

ScheduleTab::~ScheduleTab() = default;

void ScheduleTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The chooser and the list are docked to the top of the tab and follow its width.
    m_bar->setGeometry(0, 0, width(), kBarHeight);
    m_ui->lvMusicTime->setGeometry(0, kBarHeight, width(), kListHeight - kBarHeight);
}

QString ScheduleTab::timetable() const
{
    return m_bar->current();
}

void ScheduleTab::onTimetableChosen(const QString& name)
{
    m_file = ScheduleFile(Timetables(m_folder).pathOf(name));
    m_file.setLockWaitMs(kLockWaitMs);
    m_ui->lvMusicTime->clear();
    loadTimeList();
}

QString ScheduleTab::playingKeyShown() const
{
    if (m_scheduler.playingTime().isEmpty())
        return {};
    return m_scheduler.planFor(m_clock.now().date()).timetable == m_bar->current() ? m_scheduler.playingTime()
                                                                                   : QString();
}

void ScheduleTab::loadTimeList()
{
    // Another program may have made or removed timetables; a chosen one that is gone gives way
    // to the default, which loads the list itself.
    const QString before = m_bar->current();
    m_bar->refresh();
    if (m_bar->current() != before)
        return;
    QTreeWidget* lv = m_ui->lvMusicTime;
    const NameValueList times = m_file.entries();
    const NameValueList params = m_file.params();

    // Each row makes its texts when it is first shown: a schedule can have an entry per
    // second of the day.
    auto source = std::make_shared<const ScheduleRowSource>(
        ScheduleRowSource{times, params, TrackNames(m_library.musicLib()), m_file.routing()});
    const QString playing = playingKeyShown();

    QList<QTreeWidgetItem*> rows;
    rows.reserve(times.count());
    for (int i = 0; i < times.count(); ++i) {
        const QString& line = times.lineAt(i);
        const qsizetype eq = line.indexOf(u'=');
        // Off only when the value's first character is "0", as TimeValue reads it.
        const bool enabled = eq < 0 || eq + 1 >= line.size() || line.at(eq + 1) != u'0';
        auto* item = new ScheduleRowItem(source, i, eq < 0 ? line : line.left(eq));
        item->setFlags(kRowFlags);
        setRowEnabled(item, enabled);
        paintRow(item, playing);
        rows << item;
    }

    // Loaded again while the program runs (after a save, or after another program changed the
    // file): the rows the user selected, the current row and the scroll position stay, and the
    // view is repainted once, so nothing flickers.
    QSet<QString> selected;
    for (const QTreeWidgetItem* item : lv->selectedItems())
        selected.insert(item->text(ColTime));
    const QString current = lv->currentItem() ? lv->currentItem()->text(ColTime) : QString();
    const int scrollY = lv->verticalScrollBar()->value();
    const int scrollX = lv->horizontalScrollBar()->value();

    m_updating = true;
    lv->setUpdatesEnabled(false);
    {
        const QSignalBlocker block(lv->selectionModel());
        lv->clear();
        lv->addTopLevelItems(rows);
        for (QTreeWidgetItem* item : std::as_const(rows)) {
            const QString key = item->text(ColTime);
            if (!current.isEmpty() && key == current)
                lv->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
            if (selected.contains(key))
                item->setSelected(true);
        }
    }
    lv->verticalScrollBar()->setValue(scrollY);
    lv->horizontalScrollBar()->setValue(scrollX);
    lv->setUpdatesEnabled(true);
    m_updating = false;
}

QTreeWidgetItem* ScheduleTab::newRow(const QStringList& texts) const
{
    auto* item = new ScheduleRowItem(texts);
    item->setFlags(kRowFlags);
    return item;
}

void ScheduleTab::fillRow(QTreeWidgetItem* item, const QStringList& texts, bool enabled)
{
    const bool wasUpdating = m_updating;
    m_updating = true;
    for (int c = 0; c < ScheduleColumnCount; ++c)
        item->setText(c, texts.value(c));
    m_updating = wasUpdating;
    setRowEnabled(item, enabled);
}

void ScheduleTab::setRowEnabled(QTreeWidgetItem* item, bool enabled)
{
    const bool wasUpdating = m_updating;
    m_updating = true;
    item->setCheckState(ColTime, enabled ? Qt::Checked : Qt::Unchecked);
    item->setData(ColTime, kStoredEnabledRole, enabled);
    m_updating = wasUpdating;
}

void ScheduleTab::paintRow(QTreeWidgetItem* item, const QString& playingKey)
{
    QColor colour = normalRowColour();
    if (item->checkState(ColTime) != Qt::Checked)
        colour = disabledRowColour(); // also while it plays
    else if (!playingKey.isEmpty() && item->text(ColTime) == playingKey)
        colour = playingRowColour();
    const bool wasUpdating = m_updating;
    m_updating = true;
    if (item->type() == ScheduleRowItem::RowType) {
        static_cast<ScheduleRowItem*>(item)->setRowColour(colour);
    } else if (item->background(ColTime).color() != colour || item->background(ColTime).style() == Qt::NoBrush) {
        for (int c = 0; c < ScheduleColumnCount; ++c)
            item->setBackground(c, colour);
    }
    m_updating = wasUpdating;
}

void ScheduleTab::paintRows()
{
    const QString playing = playingKeyShown();
    QTreeWidget* lv = m_ui->lvMusicTime;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        paintRow(lv->topLevelItem(i), playing);
}

void ScheduleTab::onPlayingTimeChanged()
{
    paintRows();
}

void ScheduleTab::onTemporaryEntryFinished(const QString& key)
{
    // The entry left the file when it started; its row goes when its last pass has ended. The
    // time may be another timetable's.
    if (m_scheduler.planFor(m_clock.now().date()).timetable != m_bar->current())
        return;
    QTreeWidget* lv = m_ui->lvMusicTime;
    for (int i = lv->topLevelItemCount() - 1; i >= 0; --i) {
        if (lv->topLevelItem(i)->text(ColTime) == key) {
            delete lv->takeTopLevelItem(i);
            return;
        }
    }
}

void ScheduleTab::reportWriteFailure()
{
    // The store's reason (a value too long, the lock busy, a full disk, a read-only file) on
    // a line of its own: it is what the user can act on.
    QString text = QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(m_file.path());
    if (!m_file.lastError().isEmpty())
        text += u'\n' + m_file.lastError();
    m_prompter.showMainError(text);
}

void ScheduleTab::btnSaveClick()
{
    const EntryDraft entry = draft();
    if (const std::optional<Refusal> refusal = checkSave(entry)) {
        showRefusal(*refusal);
        return;
    }
    const StoredEntry stored = buildStoredEntry(entry);
    const QString& key = stored.key;
    const TimeValue& value = stored.time;
    const TimeParams& params = stored.params;
    if (!zonesStillDefined())
        return;

    QStringList names;
    for (int i = 0; i < m_selMusic.count(); ++i)
        names << m_selMusic.valueAt(i);
    if (!m_file.save(key, value, params, routing())) {
        reportWriteFailure();
        return;
    }

    // The row texts by the list's own rules, the track names as the editor shows them.
    QStringList texts = scheduleRowTexts(key, value, params, TrackNames(NameValueList()), routing());
    texts[ColTracks] = names.join(u',');

    // One entry per time: a row that already shows this time is replaced where it stands.
    QTreeWidget* lv = m_ui->lvMusicTime;
    QTreeWidgetItem* row = nullptr;
    m_updating = true;
    for (int i = 0; i < lv->topLevelItemCount();) {
        QTreeWidgetItem* item = lv->topLevelItem(i);
        if (item->text(ColTime) == key) {
            if (!row) {
                row = item;
            } else {
                delete lv->takeTopLevelItem(i);
                continue;
            }
        }
        ++i;
    }
    if (!row) {
        row = newRow();
        lv->addTopLevelItem(row);
    }
    fillRow(row, texts, true);
    paintRow(row, playingKeyShown());
    m_updating = false;

    followFile();
}

void ScheduleTab::followFile()
{
    m_scheduler.reloadTimeList();
    // The view was changed in place; the file may have been changed (or deleted) by another
    // program since it was loaded. Where the rows no longer list what the due check now holds,
    // they are loaded again, so nothing shown as scheduled is silently not rung. A named
    // timetable is compared with its file as it now reads.
    const NameValueList held =
        m_bar->current() == calendar::defaultTimetable() ? m_scheduler.timeList() : m_file.entries();
    QTreeWidget* lv = m_ui->lvMusicTime;
    bool same = lv->topLevelItemCount() == held.count();
    for (int i = 0; same && i < held.count(); ++i)
        same = lv->topLevelItem(i)->text(ColTime) == held.nameAt(i);
    if (!same)
        loadTimeList();
}

void ScheduleTab::btn2Click()
{
    QTreeWidget* lv = m_ui->lvMusicTime;
    const QList<QTreeWidgetItem*> selected = lv->selectedItems();
    if (selected.isEmpty()) {
        m_prompter.showMainError(QStringLiteral("请选择要删除的定时时间！"));
        return;
    }
    QTreeWidgetItem* item = selected.first();
    const QString key = item->text(ColTime);
    if (m_prompter.showQuestion(QStringLiteral("确定要删除该时间段播放任务么？")) != Prompter::Answer::Ok)
        return;

    if (!m_file.remove(key)) {
        m_scheduler.reloadTimeList();
        loadTimeList();
        reportWriteFailure();
        return;
    }
    // The question ran its own event loop: the row may have left the view meanwhile (a
    // temporary entry that finished).
    const int index = lv->indexOfTopLevelItem(item);
    if (index >= 0 && lv->topLevelItem(index)->text(ColTime) == key)
        delete lv->takeTopLevelItem(index);
    followFile();
}

void ScheduleTab::btnClearTimeClick()
{
    if (m_prompter.showQuestion(QStringLiteral("确定要清空所有播放任务么？")) != Prompter::Answer::Ok)
        return;
    const bool written = m_file.clear();
    m_scheduler.reloadTimeList();
    if (!written) {
        loadTimeList();
        reportWriteFailure();
        return;
    }
    m_updating = true;
    m_ui->lvMusicTime->clear();
    m_updating = false;
}

void ScheduleTab::lvMusicTimeItemChanged(QTreeWidgetItem* item, int column)
{
    if (m_updating || column != ColTime)
        return;
    const bool ticked = item->checkState(ColTime) == Qt::Checked;
    const bool stored = item->data(ColTime, kStoredEnabledRole).toBool();
    if (ticked == stored)
        return; // not a change of the tick

    const QString key = item->text(ColTime);
    switch (m_file.setEnabled(key, ticked)) {
    case ScheduleFile::Toggle::Failed:
        // The file keeps the old flag, and so does the tick.
        m_updating = true;
        item->setCheckState(ColTime, stored ? Qt::Checked : Qt::Unchecked);
        m_updating = false;
        reportWriteFailure();
        return;
    case ScheduleFile::Toggle::Done:
    case ScheduleFile::Toggle::Missing:
        break;
    }
    m_updating = true;
    item->setData(ColTime, kStoredEnabledRole, ticked);
    m_updating = false;
    paintRow(item, playingKeyShown());
    followFile();
}

} // namespace lq
