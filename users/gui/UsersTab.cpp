/*
 * Widget over UserAccounts: loadUserList fills lvUserList from list(), and a row click copies the
 * row's name, group and rights into the editor and remembers its key in m_sourceName. Add and Edit
 * set m_editMode and enable the editor; Save collects a UserDraft and hands it to
 * UserAccounts::save, and it reloads the list and leaves edit state only when save returns true.
 * Each row keeps its rights text as item data of the name column, since no column shows it.
 */
#include "users/gui/UsersTab.h"

#include "platform/gui/Guarded.h"
#include "ui_UsersTab.h"

#include <QHeaderView>
#include <QListWidgetItem>
#include <QTreeWidgetItem>

namespace lq {

namespace {
// Columns of lvUserList: name, password (mask), group number (width 1), group name.
constexpr int kColName = 0;
constexpr int kColPassword = 1;
constexpr int kColGroupNumber = 2;
constexpr int kColGroupName = 3;
// The rights text travels with the row, as it has no column.
constexpr int kRightsRole = Qt::UserRole;
} // namespace

UsersTab::UsersTab(ProgramFolder folder, Prompter& prompter, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::UsersTab>()), m_accounts(std::move(folder)),
      m_prompter(prompter)
{
    m_ui->setupUi(this);
    QHeaderView* header = m_ui->lvUserList->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // Without a minimum of 1 the header would not allow the one-pixel group number column below.
    header->setMinimumSectionSize(1);
    header->resizeSection(kColName, 50);
    header->resizeSection(kColPassword, 50);
    header->resizeSection(kColGroupNumber, 1);
    header->resizeSection(kColGroupName, 50);
    // Starts with no group, so saving is refused with kGroupEmpty until one is picked.
    m_ui->cbbGroupType->setCurrentIndex(-1);

    connect(m_ui->lvUserList, &QTreeWidget::itemClicked, this, &UsersTab::lvUserListClick);
    connect(m_ui->btnUserAdd, &QPushButton::clicked, this, &UsersTab::btnUserAddClick);
    connect(m_ui->btnUserEdit, &QPushButton::clicked, this, &UsersTab::btnUserEditClick);
    connect(m_ui->btnUserSave, &QPushButton::clicked, this, &UsersTab::btnUserSaveClick);
    connect(m_ui->btnUserCancel, &QPushButton::clicked, this, &UsersTab::btnUserCancelClick);
    connect(m_ui->btnUserDel, &QPushButton::clicked, this, &UsersTab::btnUserDelClick);
}

UsersTab::~UsersTab() = default;

void UsersTab::loadUserList()
{
    QTreeWidget* list = m_ui->lvUserList;
    list->clear();
    for (const UserRecord& record : m_accounts.list()) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(kColName, record.name);
        // A fixed mask for every user: the list never shows a password or a hint of one.
        item->setText(kColPassword, UserAccounts::kPasswordMask);
        item->setText(kColGroupNumber, record.groupNumber);
        item->setText(kColGroupName, record.groupName());
        item->setData(kColName, kRightsRole, record.rights);
    }
}

void UsersTab::lvUserListClick()
{
    guarded(m_prompter, [this] {
        // The clicked item is not used; the first selected row is read instead.
        const QList<QTreeWidgetItem*> selected = m_ui->lvUserList->selectedItems();
        if (selected.isEmpty())
            return;
        const QTreeWidgetItem* row = selected.first();
        m_ui->edtUserName->setText(row->text(kColName));
        m_sourceName = row->text(kColName);
        // The stored password is never put back into the editor; an empty box while
        // changing keeps it.
        m_ui->edtPassword->clear();
        // A group number that is not an integer throws here, after the name, source and password
        // box have already been set but before the group and ticks.
        m_ui->cbbGroupType->setCurrentIndex(UserAccounts::groupIndexOf(row->text(kColGroupNumber)));
        setTicks(UserAccounts::ticksFromRights(row->data(kColName, kRightsRole).toString(),
                                               m_ui->lstchklst1->count()));
    });
}

void UsersTab::btnUserAddClick()
{
    // Every right starts unticked for a new user.
    setTicks(QList<bool>(m_ui->lstchklst1->count(), false));
    m_ui->grpUserInfo->setEnabled(true);
    m_ui->pgcPurview->setEnabled(true);
    m_editMode = UserEditMode::Adding;
    m_ui->edtUserName->clear();
    m_ui->edtPassword->clear();
    m_ui->cbbGroupType->setCurrentIndex(-1);
    // Clearing the source means a later save has no row to keep a password from.
    m_sourceName.clear();
    setEditing(true);
}

void UsersTab::btnUserEditClick()
{
    // Edit does not refill the editor; it works on what the last row click put there, including
    // m_sourceName.
    if (m_ui->lvUserList->selectedItems().isEmpty()) {
        m_prompter.showWarning(UserAccounts::kSelectUserToEdit);
        return;
    }
    setEditing(true);
    m_editMode = UserEditMode::Changing;
    m_ui->grpUserInfo->setEnabled(true);
    m_ui->pgcPurview->setEnabled(true);
}

void UsersTab::btnUserSaveClick()
{
    guarded(m_prompter, [this] {
        UserDraft draft;
        draft.nameText = m_ui->edtUserName->text();
        draft.password = m_ui->edtPassword->text();
        draft.groupIndex = m_ui->cbbGroupType->currentIndex();
        draft.ticks = ticks();
        draft.sourceName = m_sourceName;
        // A refused draft leaves the editor open with what was typed, so the user can correct it.
        if (!m_accounts.save(m_editMode, draft, m_prompter))
            return;
        loadUserList();
        // Edit state is left only after the reload, so the list already shows the written record.
        setEditing(false);
        m_ui->grpUserInfo->setEnabled(false);
        m_ui->pgcPurview->setEnabled(false);
    });
}

void UsersTab::btnUserCancelClick()
{
    // m_editMode and the editor's contents are kept, so editMode() still reports the last mode
    // after a cancel.
    setEditing(false);
    m_ui->pgcPurview->setEnabled(false);
    m_ui->grpUserInfo->setEnabled(false);
}

void UsersTab::btnUserDelClick()
{
    const QList<QTreeWidgetItem*> selected = m_ui->lvUserList->selectedItems();
    if (selected.isEmpty()) {
        m_prompter.showWarning(UserAccounts::kSelectUserToDelete);
        return;
    }
    // The name is read before the confirmation, so it is the key of the row selected when Delete
    // was pressed.
    const QString name = selected.first()->text(kColName);
    if (m_prompter.showQuestion(UserAccounts::kConfirmDelete) != Prompter::Answer::Ok)
        return;
    guarded(m_prompter, [&] {
        m_accounts.remove(name);
        loadUserList();
    });
}

void UsersTab::setEditing(bool editing)
{
    m_ui->btnUserAdd->setEnabled(!editing);
    m_ui->btnUserEdit->setEnabled(!editing);
    m_ui->btnUserDel->setEnabled(!editing);
    m_ui->btnUserSave->setEnabled(editing);
    m_ui->btnUserCancel->setEnabled(editing);
}

QList<bool> UsersTab::ticks() const
{
    QList<bool> result;
    for (int i = 0; i < m_ui->lstchklst1->count(); ++i)
        result.append(m_ui->lstchklst1->item(i)->checkState() == Qt::Checked);
    return result;
}

void UsersTab::setTicks(const QList<bool>& ticks)
{
    // Stops at the shorter of the list and the ticks; items beyond the given ticks keep their
    // state.
    for (int i = 0; i < m_ui->lstchklst1->count() && i < ticks.size(); ++i)
        m_ui->lstchklst1->item(i)->setCheckState(ticks.at(i) ? Qt::Checked : Qt::Unchecked);
}

} // namespace lq
