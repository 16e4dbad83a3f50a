/*
 * Sorts each output's outcome into its group, then builds the note in a fixed order: outputs that
 * rang, each failure with its reason, outputs still pending, and the route problem.
 */
#include "journal/core/OutputsNote.h"

#include <QStringList>

namespace lq::journal {

QString outputsNote(const QList<OutputOutcome>& outcomes, const QString& routeProblem)
{
    QStringList rang;
    QStringList pending;
    QStringList parts;
    QStringList failed;
    // Within each group, outputs keep the order of `outcomes`.
    for (const OutputOutcome& o : outcomes) {
        switch (o.state) {
        case OutputOutcome::State::Rang:
            rang << o.output;
            break;
        case OutputOutcome::State::Pending:
            pending << o.output;
            break;
        case OutputOutcome::State::Failed:
            // The reason is one line of its own words, kept to the note's single line.
            failed << QStringLiteral("failed %1 (%2)").arg(o.output, QString(o.reason).replace(u';', u','));
            break;
        }
    }
    if (!rang.isEmpty())
        parts << QStringLiteral("rang ") + rang.join(QStringLiteral(", "));
    // Each failure is a part of its own.
    parts << failed;
    if (!pending.isEmpty())
        parts << QStringLiteral("no start yet on ") + pending.join(QStringLiteral(", "));
    if (!routeProblem.isEmpty())
        parts << routeProblem;
    // No outcomes and no route problem give an empty note.
    return parts.join(QStringLiteral("; "));
}

} // namespace lq::journal
