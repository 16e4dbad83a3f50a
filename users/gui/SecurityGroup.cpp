/*
 * Settings group box whose button opens PasswordDialog over this widget's window, with the
 * designed caption and this group's folder and prompter.
 */
#include "users/gui/SecurityGroup.h"

#include "ui_SecurityGroup.h"
#include "users/gui/PasswordDialog.h"

namespace lq {

SecurityGroup::SecurityGroup(ProgramFolder folder, Prompter& prompter, QWidget* parent)
    : QGroupBox(parent), m_ui(std::make_unique<Ui::SecurityGroup>()), m_folder(std::move(folder)),
      m_prompter(prompter)
{
    m_ui->setupUi(this);
    connect(m_ui->btn4, &QPushButton::clicked, this, &SecurityGroup::btn4Click);
}

SecurityGroup::~SecurityGroup() = default;

void SecurityGroup::btn4Click()
{
    // An empty caption keeps the caption from the designed form.
    PasswordDialog::run(this, QString(), m_folder, m_prompter);
}

} // namespace lq
