#pragma once

#include "platform/core/Prompter.h"

#include <QList>
#include <QString>

namespace lq::test {

// Records every prompt instead of showing it; questions are answered from a queue
// (Cancel when the queue is empty, as Esc would).
class ScriptedPrompter final : public Prompter
{
public:
    enum class Kind { Error, Question, Warning, MainError, MainInfo, Report };
    struct Shown
    {
        Kind kind;
        QString caption; // only for Report
        QString text;
    };

    QList<Shown> shown;
    QList<Answer> answers;

    void showError(const QString& text) override { shown.append({Kind::Error, {}, text}); }
    Answer showQuestion(const QString& text) override
    {
        shown.append({Kind::Question, {}, text});
        return answers.isEmpty() ? Answer::Cancel : answers.takeFirst();
    }
    void showWarning(const QString& text) override { shown.append({Kind::Warning, {}, text}); }
    void showMainError(const QString& text) override { shown.append({Kind::MainError, {}, text}); }
    void showMainInfo(const QString& text) override { shown.append({Kind::MainInfo, {}, text}); }
    void showReport(const QString& caption, const QString& text) override
    {
        shown.append({Kind::Report, caption, text});
    }

    bool lastIs(Kind kind, const QString& text) const
    {
        return !shown.isEmpty() && shown.last().kind == kind && shown.last().text == text;
    }
};

} // namespace lq::test
