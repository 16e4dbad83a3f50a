#pragma once

#include "platform/core/Prompter.h"

#include <QString>
#include <utility>

namespace lq {

// The general error report: one box captioned with the application title, the message
// after the "." rule, error icon and OK.
void reportError(Prompter& prompter, const QString& message);

// The message of the exception being handled; call only inside a catch block.
QString currentExceptionMessage();

// Runs a handler; an exception leaving it is shown as the general error report and goes no
// further, so the program carries on with the next event. Returns whether `fn` completed.
template <typename Fn> bool guarded(Prompter& prompter, Fn&& fn)
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        reportError(prompter, currentExceptionMessage());
        return false;
    }
}

} // namespace lq
