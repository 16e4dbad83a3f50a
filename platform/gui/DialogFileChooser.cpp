/*
 * Shows modal QFileDialogs over the active window, one for picking several existing files and one
 * for a single folder. Either returns empty when the user cancels.
 */
#include "platform/gui/DialogFileChooser.h"

#include <QApplication>
#include <QFileDialog>

namespace lq {

QStringList DialogFileChooser::openFiles(const QString& filter)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("dlgOpenMusic"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(filter);
    dialog.setSizeGripEnabled(true);
    // An empty list stands for cancel, as FileChooser requires.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString DialogFileChooser::chooseFolder(const QString& title)
{
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // Only the first selected entry is the folder; an empty selection reads as cancel.
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace lq
