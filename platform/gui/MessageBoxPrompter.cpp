#include "platform/gui/MessageBoxPrompter.h"

#include <QApplication>
#include <QPointer>

namespace lq {

QMessageBox::StandardButton MessageBoxPrompter::show(QMessageBox::Icon icon, const QString& caption,
                                                     const QString& text,
                                                     QMessageBox::StandardButtons buttons)
{
    // Centred over the window the user was working in; modal for the whole application.
    QMessageBox box(icon, caption, text, buttons, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // Texts are shown exactly as given: a "<" in a path must not turn them into markup.
    box.setTextFormat(Qt::PlainText);
    if (buttons.testFlag(QMessageBox::Ok))
        box.setDefaultButton(QMessageBox::Ok);
    if (buttons.testFlag(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);

    // The window that was active gets its focus back when the box closes.
    QPointer<QWidget> previous = QApplication::activeWindow();
    box.exec();
    if (previous && previous->isVisible())
        previous->activateWindow();

    QAbstractButton* clicked = box.clickedButton();
    const auto chosen = clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
    if (chosen == QMessageBox::NoButton)
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
    return chosen;
}

void MessageBoxPrompter::showError(const QString& text)
{
    show(QMessageBox::Critical, QStringLiteral("错误！"), text, QMessageBox::Ok);
}

Prompter::Answer MessageBoxPrompter::showQuestion(const QString& text)
{
    const auto chosen =
        show(QMessageBox::Question, QStringLiteral("提示！"), text, QMessageBox::Ok | QMessageBox::Cancel);
    // Only OK counts as consent; Esc, the close box and Cancel all leave things unchanged.
    return chosen == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void MessageBoxPrompter::showWarning(const QString& text)
{
    show(QMessageBox::Warning, QStringLiteral("警告！"), text, QMessageBox::Ok);
}

void MessageBoxPrompter::showMainError(const QString& text)
{
    show(QMessageBox::Critical, QStringLiteral("错误"), text, QMessageBox::Ok);
}

void MessageBoxPrompter::showMainInfo(const QString& text)
{
    show(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok);
}

void MessageBoxPrompter::showReport(const QString& caption, const QString& text)
{
    show(QMessageBox::Critical, caption, text, QMessageBox::Ok);
}

} // namespace lq
