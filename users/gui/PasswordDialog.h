#pragma once

#include "platform/core/Prompter.h"
#include "storage/files/ProgramFolder.h"
#include "users/core/LibraryPassword.h"

#include <QDialog>

#include <memory>

namespace Ui {
class PasswordDialog;
}

namespace lq {

// The dialog that changes the library password after checking the old one. "确定" checks and
// stores and leaves the dialog open; "取消" and the title-bar close button close it. Enter and
// Esc are bound to no button. The three boxes mask what is typed.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    static const QString kDesignedCaption; // "frmPasswordSet"
    static const QString kLibraryCaption;  // "设置音频库密码", used by the library tab's button

    PasswordDialog(ProgramFolder folder, Prompter& prompter, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    // Creates the dialog centred over the parent's window, shows it modally and destroys it.
    // An empty caption keeps the designed one.
    static void run(QWidget* parent, const QString& caption, const ProgramFolder& folder, Prompter& prompter);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void btnOKClick();

private:
    std::unique_ptr<Ui::PasswordDialog> m_ui;
    LibraryPassword m_password;
    Prompter& m_prompter;
};

} // namespace lq
