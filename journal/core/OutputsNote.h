#pragma once

#include "playback/core/OutputOutcome.h"

#include <QList>
#include <QString>

namespace lq::journal {

// What a start line adds for a bell rung in zones, in its note: "rang A, B", then
// "failed C (why)" for each output that failed, "no start yet on D" for one that had not told
// when the line was written, and what was wrong with the zones; parts joined by "; ". Empty for
// a bell on the single output with nothing wrong, so its line reads as before. The note is the
// line's free text: readers of older lines and older readers of these lines are unaffected.
QString outputsNote(const QList<OutputOutcome>& outcomes, const QString& routeProblem);

} // namespace lq::journal
