#pragma once

#include "platform/core/Prompter.h"
#include "storage/files/ProgramFolder.h"

#include <QGroupBox>

#include <memory>

namespace Ui {
class SecurityGroup;
}

namespace lq {

// The group "安全设置" ("grp7") of the settings page. Its button "设置软件锁定密码" opens the
// password dialog with its designed caption; it changes the same library password as the
// library tab's button. The main window keeps the group hidden.
class SecurityGroup : public QGroupBox
{
    Q_OBJECT

public:
    SecurityGroup(ProgramFolder folder, Prompter& prompter, QWidget* parent = nullptr);
    ~SecurityGroup() override;

private slots:
    void btn4Click();

private:
    std::unique_ptr<Ui::SecurityGroup> m_ui;
    ProgramFolder m_folder;
    Prompter& m_prompter;
};

} // namespace lq
