/*
 * Dialog around LibraryPassword::change: "确定" hands the three boxes and the prompter to change,
 * which does its own checking and prompting, and only a wrong old password changes the boxes here,
 * clearing and focusing the first one. run creates the dialog on the stack, runs it modally and
 * destroys it on return, so nothing outlives one call.
 */
#include "users/gui/PasswordDialog.h"

#include "platform/gui/Guarded.h"
#include "ui_PasswordDialog.h"

#include <QKeyEvent>

namespace lq {

const QString PasswordDialog::kDesignedCaption = QStringLiteral("frmPasswordSet");
const QString PasswordDialog::kLibraryCaption = QStringLiteral("设置音频库密码");

PasswordDialog::PasswordDialog(ProgramFolder folder, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::PasswordDialog>()), m_password(std::move(folder)),
      m_prompter(prompter)
{
    m_ui->setupUi(this);
    // Single border, close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The size is fixed, so the window cannot be resized.
    setFixedSize(319, 211);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &PasswordDialog::btnOKClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

PasswordDialog::~PasswordDialog() = default;

void PasswordDialog::run(QWidget* parent, const QString& caption, const ProgramFolder& folder,
                         Prompter& prompter)
{
    // Parented to the top-level window, not to the button's widget; a null parent leaves the
    // dialog without one.
    PasswordDialog dialog(folder, prompter, parent ? parent->window() : nullptr);
    if (!caption.isEmpty())
        dialog.setWindowTitle(caption);
    dialog.exec();
}

void PasswordDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc does not close this dialog (QDialog would reject on it); Enter presses nothing, as
    // neither button is a default button.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event keeps it from reaching QDialog, which would reject and close the
        // dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PasswordDialog::btnOKClick()
{
    guarded(m_prompter, [this] {
        const auto outcome = m_password.change(m_ui->edtOldPassword->text(), m_ui->edtNewPassword->text(),
                                               m_ui->edtNewPassword2->text(), m_prompter);
        // Any other outcome leaves every box as typed and the dialog open.
        if (outcome == LibraryPassword::Outcome::WrongOldPassword) {
            m_ui->edtOldPassword->clear();
            m_ui->edtOldPassword->setFocus();
        }
    });
}

} // namespace lq
