/*
 * Builds the chooser row: a label, the timetable combo, a name field and four buttons. The combo's
 * index change is the single place a user's choice sets m_current and emits chosen. fill lists the
 * default first and then the folder's timetables, with the combo's signals blocked, and emits
 * chosen itself only when the choice ends up different. Add, copy, rename and remove go through
 * Timetables. A failure shows its lastError and refreshes the list. A success emits
 * timetablesChanged and then fills the list, choosing the resulting timetable.
 */
#include "schedule/gui/TimetableBar.h"

#include "calendar/core/CalendarText.h"
#include "platform/core/Prompter.h"
#include "schedule/core/Timetables.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace lq {

namespace {

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

TimetableBar::TimetableBar(ProgramFolder folder, Prompter& prompter, QWidget* parent)
    : QWidget(parent), m_folder(std::move(folder)), m_prompter(prompter),
      m_current(calendar::defaultTimetable())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(new QLabel(QStringLiteral("作息表："), this));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("cbbTimetable"));
    m_combo->setMinimumWidth(160);
    row->addWidget(m_combo);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edtTimetableName"));
    m_name->setPlaceholderText(QStringLiteral("新作息表名称"));
    m_name->setMaxLength(64);
    row->addWidget(m_name);
    QPushButton* add = button(this, "btnTimetableAdd", QStringLiteral("新建"));
    QPushButton* copy = button(this, "btnTimetableCopy", QStringLiteral("复制"));
    QPushButton* rename = button(this, "btnTimetableRename", QStringLiteral("重命名"));
    QPushButton* remove = button(this, "btnTimetableRemove", QStringLiteral("删除作息表"));
    add->setToolTip(QStringLiteral("以左边的名称新建一个空的作息表"));
    copy->setToolTip(QStringLiteral("把所选作息表复制为左边的名称"));
    rename->setToolTip(QStringLiteral("把所选作息表改为左边的名称"));
    for (QPushButton* b : {add, copy, rename, remove})
        row->addWidget(b);
    row->addStretch(1);

    connect(add, &QPushButton::clicked, this, [this] { addClick(false); });
    connect(copy, &QPushButton::clicked, this, [this] { addClick(true); });
    connect(rename, &QPushButton::clicked, this, &TimetableBar::renameClick);
    connect(remove, &QPushButton::clicked, this, &TimetableBar::removeClick);
    // Index -1 occurs when the combo is emptied. A name equal to m_current is ignored, so choosing
    // the current timetable again emits nothing.
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString name = m_combo->itemText(index);
        if (index < 0 || name == m_current)
            return;
        m_current = name;
        Q_EMIT chosen(name);
    });
    // m_current is already the default, and the default is always listed, so no chosen is emitted
    // during construction.
    fill(m_current);
}

QString TimetableBar::current() const
{
    return m_current;
}

bool TimetableBar::choose(const QString& name)
{
    const int index = m_combo->findText(name);
    if (index < 0)
        return false;
    // A different index reaches the lambda above, which updates m_current and emits chosen.
    m_combo->setCurrentIndex(index);
    return true;
}

void TimetableBar::refresh()
{
    fill(m_current);
}

void TimetableBar::fill(const QString& choice)
{
    // The default is prepended, so next is always in names and the index set below is never -1.
    const QStringList names = QStringList{calendar::defaultTimetable()} + Timetables(m_folder).names();
    const QString next = names.contains(choice) ? choice : calendar::defaultTimetable();
    {
        // Without the blocker, clear and addItems would fire the lambda with -1 and then the first
        // item, emitting a passing choice. For example, with "B" chosen and then deleted
        // elsewhere, names is the default and "A", next is the default, and chosen(default) is
        // emitted once below.
        const QSignalBlocker block(m_combo);
        m_combo->clear();
        m_combo->addItems(names);
        m_combo->setCurrentIndex(int(names.indexOf(next)));
    }
    if (next != m_current) {
        m_current = next;
        Q_EMIT chosen(next);
    }
}

void TimetableBar::addClick(bool copy)
{
    const QString name = m_name->text();
    Timetables timetables(m_folder);
    // An empty source makes an empty timetable; for a copy, the chosen timetable is the source.
    if (!timetables.add(name, copy ? m_current : QString())) {
        m_prompter.showMainError(QStringLiteral("无法新建作息表：") + timetables.lastError());
        // The failure may come from another program's change to the folder, so the list is read
        // again.
        refresh();
        return;
    }
    m_name->clear();
    Q_EMIT timetablesChanged();
    // The new name differs from m_current, so fill emits chosen for it. After a rename, this moves
    // the choice from the old name.
    fill(name);
}

void TimetableBar::renameClick()
{
    const QString name = m_name->text();
    Timetables timetables(m_folder);
    if (!timetables.rename(m_current, name)) {
        m_prompter.showMainError(QStringLiteral("无法重命名作息表：") + timetables.lastError());
        refresh();
        return;
    }
    m_name->clear();
    Q_EMIT timetablesChanged();
    fill(name);
}

void TimetableBar::removeClick()
{
    const QString name = m_current;
    Timetables timetables(m_folder);
    // Refused before the question where the answer would not matter.
    if (name == calendar::defaultTimetable() || !timetables.exists(name)) {
        // Called here only so that lastError holds the reason to show.
        timetables.remove(name);
        m_prompter.showMainError(QStringLiteral("无法删除作息表：") + timetables.lastError());
        refresh();
        return;
    }
    if (m_prompter.showQuestion(QStringLiteral("确定要删除作息表“%1”及其全部定时时间么？").arg(name)) !=
        Prompter::Answer::Ok)
        return;
    if (!timetables.remove(name)) {
        m_prompter.showMainError(QStringLiteral("无法删除作息表：") + timetables.lastError());
        refresh();
        return;
    }
    Q_EMIT timetablesChanged();
    // m_current still holds the removed name, so fill emits chosen(default).
    fill(calendar::defaultTimetable());
}

} // namespace lq
