#pragma once

#include "platform/core/Prompter.h"

#include <QMessageBox>

namespace lq {

// The prompts as modal message boxes of the whole application: while one is open every
// window is blocked, and the timers keep running in the box's own event loop.
class MessageBoxPrompter final : public Prompter
{
public:
    void showError(const QString& text) override;
    Answer showQuestion(const QString& text) override;
    void showWarning(const QString& text) override;
    void showMainError(const QString& text) override;
    void showMainInfo(const QString& text) override;
    void showReport(const QString& caption, const QString& text) override;

    // Shows one box and returns the button that closed it (the escape button when the box
    // was closed by Esc or its close box).
    static QMessageBox::StandardButton show(QMessageBox::Icon icon, const QString& caption,
                                            const QString& text, QMessageBox::StandardButtons buttons);
};

} // namespace lq
