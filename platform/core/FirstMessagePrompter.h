#pragma once

#include "platform/core/Prompter.h"

#include <QString>

namespace lq {

// A prompter for code without a window (the companion, the web console): it keeps the first
// message a check gives instead of showing a box, and answers every question with Cancel.
class FirstMessagePrompter final : public Prompter
{
public:
    const QString& message() const { return m_message; }

    void showError(const QString& t) override { keep(t); }
    Answer showQuestion(const QString& t) override
    {
        keep(t);
        return Answer::Cancel;
    }
    void showWarning(const QString& t) override { keep(t); }
    void showMainError(const QString& t) override { keep(t); }
    void showMainInfo(const QString& t) override { keep(t); }
    void showReport(const QString&, const QString& t) override { keep(t); }

private:
    void keep(const QString& t)
    {
        if (m_message.isEmpty())
            m_message = t;
    }

    QString m_message;
};

} // namespace lq
