#pragma once

#include "platform/core/Prompter.h"
#include "storage/files/ProgramFolder.h"
#include "users/core/UserAccounts.h"

#include <QWidget>

#include <memory>

namespace Ui {
class UsersTab;
}

namespace lq {

// The page "tspurview": the user list and its editor. The list is filled by a save or a
// delete (or by calling loadUserList()); nothing loads it at start-up.
class UsersTab : public QWidget
{
    Q_OBJECT

public:
    UsersTab(ProgramFolder folder, Prompter& prompter, QWidget* parent = nullptr);
    ~UsersTab() override;

    // Rebuilds the rows of lvUserList from user.dat.
    void loadUserList();

    UserEditMode editMode() const { return m_editMode; }

private slots:
    void lvUserListClick();
    void btnUserAddClick();
    void btnUserEditClick();
    void btnUserSaveClick();
    void btnUserCancelClick();
    void btnUserDelClick();

private:
    void setEditing(bool editing);
    QList<bool> ticks() const;
    void setTicks(const QList<bool>& ticks);

    std::unique_ptr<Ui::UsersTab> m_ui;
    UserAccounts m_accounts;
    Prompter& m_prompter;
    UserEditMode m_editMode = UserEditMode::None;
    // Key of the row the editor was last filled from; changing with an empty password box
    // keeps that user's password.
    QString m_sourceName;
};

} // namespace lq
