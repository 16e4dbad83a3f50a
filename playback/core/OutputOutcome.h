#pragma once

#include <QString>

namespace lq {

// How one output of a bell rung in several fared, for the journal's start line.
struct OutputOutcome
{
    enum class State
    {
        Pending, // not started yet, nor failed
        Rang,    // started (its first sample heard, where the output can tell)
        Failed   // could not be opened or stopped with an error; `reason` says why
    };
    QString output; // its OutputAddress text
    State state = State::Pending;
    QString reason;

    bool operator==(const OutputOutcome&) const = default;
};

} // namespace lq
