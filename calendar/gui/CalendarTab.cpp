/*
 * A tab that shows one month of the school calendar and edits it. reload refills the grid, the
 * period list and the problem label from the calendar file. Every edit first rereads the file
 * through loadWhole and stops while the file has unreadable lines. It then writes through a fresh
 * CalendarFile and hands the result to written, which reports a failure, reloads, and emits
 * calendarChanged on success. Holiday import reads all the chosen files before anything is
 * written, and writes nothing if any file has a problem.
 */
#include "calendar/gui/CalendarTab.h"

#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/DayPlan.h"
#include "calendar/core/HolidayFiles.h"
#include "calendar/core/Holidays.h"
#include "calendar/gui/DayCell.h"
#include "platform/core/Clock.h"
#include "platform/core/FileChooser.h"
#include "platform/core/Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lq::calendar {

namespace {

// Six rows of weeks hold any month: 31 days plus up to six days before the 1st need at most 37
// cells.
constexpr int kRows = 6;
constexpr int kColumnWidth = 62;
constexpr int kRowHeight = 64;

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

template <typename T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

CalendarTab::CalendarTab(ProgramFolder folder, const Clock& clock, const Holidays& holidays,
                         Prompter& prompter, FileChooser& chooser,
                         std::function<QStringList()> timetableNames, QWidget* parent)
    : QWidget(parent), m_folder(std::move(folder)), m_clock(clock), m_holidays(holidays),
      m_prompter(prompter), m_chooser(chooser), m_timetableNames(std::move(timetableNames))
{
    auto* left = new QVBoxLayout;
    auto* nav = new QHBoxLayout;
    QPushButton* prev = button(this, "btnPrevMonth", QStringLiteral("◀"));
    QPushButton* next = button(this, "btnNextMonth", QStringLiteral("▶"));
    QPushButton* today = button(this, "btnThisMonth", QStringLiteral("本月"));
    m_monthLabel = named(new QLabel(this), "lblMonth");
    m_monthLabel->setAlignment(Qt::AlignCenter);
    nav->addWidget(prev);
    nav->addWidget(m_monthLabel, 1);
    nav->addWidget(next);
    nav->addWidget(today);
    left->addLayout(nav);

    m_grid = named(new QTableWidget(kRows, 7, this), "tblMonth");
    // Columns run Monday to Sunday, matching dateAt's offset of dayOfWeek - 1.
    m_grid->setHorizontalHeaderLabels({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                       QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                       QStringLiteral("日")});
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    m_grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setWordWrap(true);
    m_grid->setToolTip(QStringLiteral("点击日期：按右边的设置设定该日，或清除其设置"));
    left->addWidget(m_grid, 1);
    m_problemLabel = named(new QLabel(this), "lblCalendarProblem");
    m_problemLabel->setWordWrap(true);
    m_problemLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    m_problemLabel->hide();
    left->addWidget(m_problemLabel);

    auto* right = new QVBoxLayout;
    right->addWidget(buildDayEditor());
    right->addWidget(buildPeriods(), 1);
    auto* bottom = new QHBoxLayout;
    QPushButton* import = button(this, "btnImportHolidays", QStringLiteral("导入节假日…"));
    m_ignoreMakeup = named(new QCheckBox(QStringLiteral("不执行调休"), this), "chkIgnoreMakeup");
    m_ignoreMakeup->setToolTip(QStringLiteral("导入的补班日按普通日子处理"));
    bottom->addWidget(import);
    bottom->addWidget(m_ignoreMakeup);
    bottom->addStretch(1);
    right->addLayout(bottom);

    auto* all = new QHBoxLayout(this);
    all->setContentsMargins(2, 2, 2, 2);
    all->addLayout(left);
    all->addLayout(right, 1);

    // The month buttons only move m_month and refill the grid; they do not reread the file.
    connect(prev, &QPushButton::clicked, this, [this] { showMonth(m_month.addMonths(-1)); });
    connect(next, &QPushButton::clicked, this, [this] { showMonth(m_month.addMonths(1)); });
    connect(today, &QPushButton::clicked, this, [this] { showMonth(m_clock.now().date()); });
    connect(m_grid, &QTableWidget::cellClicked, this, &CalendarTab::dayClicked);
    connect(import, &QPushButton::clicked, this, &CalendarTab::importHolidays);
    connect(m_ignoreMakeup, &QCheckBox::toggled, this, &CalendarTab::makeupToggled);

    // m_month is always the first of a month, and dateAt counts from it.
    m_month = m_clock.now().date();
    m_month = QDate(m_month.year(), m_month.month(), 1);
    // reload also fills the grid, so the current month is shown at once.
    reload();
}

CalendarTab::~CalendarTab() = default;

QWidget* CalendarTab::buildDayEditor()
{
    auto* box = named(new QGroupBox(QStringLiteral("点击日期时"), this), "grpDay");
    auto* form = new QFormLayout(box);
    m_dayAction = named(new QComboBox(box), "cbbDayAction");
    // dayClicked switches on this item order: 0 off, 1 make-up day, 2 timetable, 3 clear.
    m_dayAction->addItems({QStringLiteral("设为休息"), QStringLiteral("设为补班"),
                           QStringLiteral("设为作息表"), QStringLiteral("清除设置")});
    m_dayWeekday = named(new QComboBox(box), "cbbDayWeekday");
    // Index 0 means the real weekday and index d (1 … 7) the weekday d, so the index is stored as
    // DaySetting::weekday directly.
    m_dayWeekday->addItem(QStringLiteral("按实际星期"));
    for (int d = 1; d <= 7; ++d)
        m_dayWeekday->addItem(QStringLiteral("按") + weekdayName(d));
    m_dayTimetable = named(new QComboBox(box), "cbbDayTimetable");
    m_dayLabel = named(new QLineEdit(box), "edtDayLabel");
    m_dayLabel->setPlaceholderText(QStringLiteral("如：运动会"));
    form->addRow(QStringLiteral("设定："), m_dayAction);
    form->addRow(QStringLiteral("星期："), m_dayWeekday);
    form->addRow(QStringLiteral("作息表："), m_dayTimetable);
    form->addRow(QStringLiteral("名称："), m_dayLabel);
    return box;
}

QWidget* CalendarTab::buildPeriods()
{
    auto* box = named(new QGroupBox(QStringLiteral("作息时段"), this), "grpPeriods");
    auto* column = new QVBoxLayout(box);
    m_periods = named(new QTreeWidget(box), "lvPeriods");
    m_periods->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("开始"), QStringLiteral("结束"),
                                QStringLiteral("作息表"), QStringLiteral("名称")});
    m_periods->setRootIsDecorated(false);
    // Column 0 (the number) is 40 wide; the begin and end columns are 80 wide.
    for (int c = 0; c < 3; ++c)
        m_periods->setColumnWidth(c, c == 0 ? 40 : 80);
    column->addWidget(m_periods, 1);
    auto* form = new QFormLayout;
    m_periodBegin = named(new QLineEdit(box), "edtPeriodBegin");
    m_periodEnd = named(new QLineEdit(box), "edtPeriodEnd");
    m_periodBegin->setPlaceholderText(QStringLiteral("10-1 或 2026-10-1"));
    m_periodEnd->setPlaceholderText(QStringLiteral("4-30 或 2027-4-30"));
    m_periodTimetable = named(new QComboBox(box), "cbbPeriodTimetable");
    m_periodLabel = named(new QLineEdit(box), "edtPeriodLabel");
    form->addRow(QStringLiteral("开始："), m_periodBegin);
    form->addRow(QStringLiteral("结束："), m_periodEnd);
    form->addRow(QStringLiteral("作息表："), m_periodTimetable);
    form->addRow(QStringLiteral("名称："), m_periodLabel);
    column->addLayout(form);
    auto* buttons = new QHBoxLayout;
    QPushButton* add = button(box, "btnPeriodAdd", QStringLiteral("添加时段"));
    QPushButton* remove = button(box, "btnPeriodRemove", QStringLiteral("删除时段"));
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &CalendarTab::addPeriod);
    connect(remove, &QPushButton::clicked, this, &CalendarTab::removePeriod);
    return box;
}

void CalendarTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Today moves on and other programs change the files while the tab is hidden.
    reload();
}

void CalendarTab::reload()
{
    QList<CalendarProblem> problems;
    // Problems in the file do not stop the load. The tab shows what could be read, and m_problem,
    // empty when nothing went wrong, is what loadWhole tests.
    m_calendar = CalendarFile(m_folder.calendar()).load(&problems);
    QStringList lines;
    for (const CalendarProblem& p : problems)
        lines << p.message();
    m_problem = lines.join(u'\n');
    m_problemLabel->setText(m_problem);
    m_problemLabel->setVisible(!m_problem.isEmpty());
    // Without a names provider there are no timetable names.
    m_names = m_timetableNames ? m_timetableNames() : QStringList();
    fillTimetableChoices();
    {
        // The signal is blocked so that showing the stored value does not call makeupToggled and
        // write it back.
        const QSignalBlocker block(m_ignoreMakeup);
        m_ignoreMakeup->setChecked(!m_calendar.followMakeup);
    }
    fillGrid();
    fillPeriods();
}

void CalendarTab::fillTimetableChoices()
{
    // The default timetable is always the first choice. A combo keeps its earlier choice when that
    // choice is still offered, and otherwise falls back to index 0. The blocker keeps the clear
    // and the refill from emitting change signals.
    const QStringList all = QStringList{defaultTimetable()} + m_names;
    for (QComboBox* box : {m_dayTimetable, m_periodTimetable}) {
        const QString chosen = box->currentText();
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(all);
        box->setCurrentIndex(qMax(0, int(all.indexOf(chosen))));
    }
}

void CalendarTab::showMonth(const QDate& date)
{
    // An invalid date leaves the shown month as it is.
    if (!date.isValid())
        return;
    m_month = QDate(date.year(), date.month(), 1);
    fillGrid();
}

QDate CalendarTab::dateAt(int row, int column) const
{
    // Example: a month whose 1st is a Wednesday (dayOfWeek 3) has an offset of 2. Row 0, column 2
    // is then the 1st, and columns 0 and 1 fall in the previous month, so they return an invalid
    // date.
    const QDate date = m_month.addDays(row * 7 + column - (m_month.dayOfWeek() - 1));
    return date.month() == m_month.month() ? date : QDate();
}

void CalendarTab::fillGrid()
{
    m_monthLabel->setText(QStringLiteral("%1年%2月").arg(m_month.year()).arg(m_month.month()));
    const QDate today = m_clock.now().date();
    // resolve gets the names as a set; dayCell gets the list.
    const QSet<QString> names(m_names.cbegin(), m_names.cend());
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < 7; ++column) {
            // Every cell gets a new item; setItem replaces the old one, which the table deletes.
            auto* item = new QTableWidgetItem;
            const QDate date = dateAt(row, column);
            if (!date.isValid()) {
                // Cells outside the month are disabled and left empty; dayClicked also ignores
                // them through dateAt.
                item->setFlags(Qt::NoItemFlags);
                m_grid->setItem(row, column, item);
                continue;
            }
            // Each date is resolved against the calendar, the timetable names and the holiday
            // periods together. The tooltip shows the plan's full reason.
            const DayPlan plan = resolve(m_calendar, names, m_holidays.list(), date);
            const DayCell cell = dayCell(plan, date, date == today, m_names);
            item->setFlags(Qt::ItemIsEnabled);
            item->setText(cell.text());
            item->setBackground(cell.colour);
            item->setForeground(QColor(Qt::black));
            item->setToolTip(dateText(date) + u' ' + weekdayName(date.dayOfWeek()) + u'\n' +
                             plan.fullReason());
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (cell.today) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            item->setData(Qt::UserRole, date);
            m_grid->setItem(row, column, item);
        }
    }
}

void CalendarTab::fillPeriods()
{
    m_periods->clear();
    for (int i = 0; i < m_calendar.periods.size(); ++i) {
        const CalendarPeriod& p = m_calendar.periods.at(i);
        // The first column holds the 1-based position in the list, which removePeriod passes back
        // as the period's number.
        auto* item = new QTreeWidgetItem({QString::number(i + 1), p.begin, p.end, p.timetable, p.label});
        // A period that names a timetable which is neither empty, nor the default, nor one of the
        // known names gets a tooltip on that column.
        if (!p.timetable.isEmpty() && p.timetable != defaultTimetable() && !m_names.contains(p.timetable))
            item->setToolTip(3, QStringLiteral("没有这个作息表：这些日子按%1").arg(defaultTimetable()));
        m_periods->addTopLevelItem(item);
    }
}

bool CalendarTab::loadWhole()
{
    // Every edit first rereads the file, and is refused with the problems shown while any line
    // could not be read.
    reload();
    if (m_problem.isEmpty())
        return true;
    m_prompter.showMainError(QStringLiteral("校历文件有无法读取的行，请先修正：\n") + m_problem);
    return false;
}

void CalendarTab::written(bool ok, const QString& error)
{
    if (!ok) {
        QString text = QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(m_folder.calendar());
        if (!error.isEmpty())
            text += u'\n' + error;
        m_prompter.showMainError(text);
    }
    // The tab reloads on success and on failure alike, so it shows what the file holds;
    // calendarChanged is emitted only on success.
    reload();
    if (ok)
        Q_EMIT calendarChanged();
}

void CalendarTab::dayClicked(int row, int column)
{
    const QDate date = dateAt(row, column);
    if (!date.isValid() || !loadWhole())
        return;
    CalendarFile file(m_folder.calendar());
    const int weekday = m_dayWeekday->currentIndex();
    DaySetting setting;
    setting.label = m_dayLabel->text().trimmed();
    switch (m_dayAction->currentIndex()) {
    case 0:
        setting.kind = DaySetting::Kind::Off;
        break;
    case 1:
        // A make-up day needs a weekday to follow. Index 0 (the real weekday) is refused with a
        // message, and nothing is written.
        if (weekday < 1) {
            m_prompter.showMainInfo(QStringLiteral("补班请选择按周几上课。"));
            return;
        }
        setting.kind = DaySetting::Kind::Workday;
        setting.weekday = weekday;
        break;
    case 2:
        setting.kind = DaySetting::Kind::Timetable;
        // A timetable day may keep 0, which means the real weekday.
        setting.weekday = weekday;
        setting.timetable = m_dayTimetable->currentText();
        break;
    default:
        // Any other index clears the date's setting.
        written(file.clearDays(date, date), file.lastError());
        return;
    }
    // The setting goes to the clicked date alone, as a range from that date to itself.
    written(file.setDays(date, date, setting), file.lastError());
}

void CalendarTab::addPeriod()
{
    QString why;
    // The period is checked before the file is reread, so a bad entry costs no reload. The fields
    // are cleared only after a successful write; otherwise they keep the entry for correction.
    const std::optional<CalendarPeriod> period =
        CalendarPeriod::make(m_periodBegin->text().trimmed(), m_periodEnd->text().trimmed(),
                             m_periodTimetable->currentText(), m_periodLabel->text().trimmed(), &why);
    if (!period) {
        m_prompter.showMainInfo(QStringLiteral("无法添加时段：") + why);
        return;
    }
    if (!loadWhole())
        return;
    CalendarFile file(m_folder.calendar());
    const bool ok = file.addPeriod(*period);
    if (ok) {
        m_periodBegin->clear();
        m_periodEnd->clear();
        m_periodLabel->clear();
    }
    written(ok, file.lastError());
}

void CalendarTab::removePeriod()
{
    const QTreeWidgetItem* item = m_periods->currentItem();
    if (!item) {
        m_prompter.showMainInfo(QStringLiteral("请选择要删除的时段！"));
        return;
    }
    // The number shown in column 0 (1-based) identifies the period to remove.
    const int number = item->text(0).toInt();
    // An answer other than Ok, or a file with problems, stops the removal.
    if (m_prompter.showQuestion(
            QStringLiteral("确定要删除时段 %1..%2 么？").arg(item->text(1), item->text(2))) !=
            Prompter::Answer::Ok ||
        !loadWhole())
        return;
    CalendarFile file(m_folder.calendar());
    written(file.removePeriod(number), file.lastError());
}

void CalendarTab::importHolidays()
{
    const QStringList paths = m_chooser.openFiles(QStringLiteral("节假日文件 (*.json *.ics)"));
    // With no chosen file, the import ends here before any reload.
    if (paths.isEmpty() || !loadWhole())
        return;
    const HolidayFilesRead read = readHolidayFiles(paths);
    // Any problem in any file stops the whole import: nothing is written, and every problem is
    // listed.
    if (!read.problems.isEmpty()) {
        m_prompter.showMainError(read.problems.join(u'\n') + QStringLiteral("\n未导入任何内容。"));
        return;
    }
    CalendarFile file(m_folder.calendar());
    // The imported days of every year the files speak for are replaced by the days read, all in
    // one write.
    const bool ok = file.replaceImported(read.years, read.days);
    written(ok, file.lastError());
    // The count is read.days.size(): dates merged over all files, each counted once.
    if (ok) {
        QStringList years;
        for (int y : read.years)
            years << QString::number(y);
        m_prompter.showMainInfo(QStringLiteral("已导入 %1 天（%2 年）。")
                                    .arg(read.days.size())
                                    .arg(years.join(QStringLiteral("、"))));
    }
}

void CalendarTab::makeupToggled(bool ignore)
{
    if (!loadWhole())
        return;
    CalendarFile file(m_folder.calendar());
    // Checking the box ignores make-up days, so the stored followMakeup is its opposite.
    written(file.setFollowMakeup(!ignore), file.lastError());
}

} // namespace lq::calendar
