#pragma once

#include <QString>

namespace lq {

// The message prompts. Every message the program shows in the course of its work goes through
// one of these, so tests answer them from a script instead of blocking on a modal box.
class Prompter
{
public:
    enum class Answer { Ok, Cancel };

    virtual ~Prompter() = default;
    virtual void showError(const QString& text) = 0;         // "错误！", stop sign, OK
    virtual Answer showQuestion(const QString& text) = 0;    // "提示！", question, OK + Cancel
    virtual void showWarning(const QString& text) = 0;       // "警告！", exclamation, OK
    virtual void showMainError(const QString& text) = 0;     // "错误", stop sign, OK
    virtual void showMainInfo(const QString& text) = 0;      // "提示", information, OK
    // A box with a caller-given caption, error icon and OK: the general error report, the
    // player's open failure and the second-instance message.
    virtual void showReport(const QString& caption, const QString& text) = 0;
};

} // namespace lq
