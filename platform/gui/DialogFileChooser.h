#pragma once

#include "platform/core/FileChooser.h"

namespace lq {

// The file-open dialog and the folder chooser, modal over the active window.
class DialogFileChooser final : public FileChooser
{
public:
    QStringList openFiles(const QString& filter) override;
    QString chooseFolder(const QString& title) override;
};

} // namespace lq
