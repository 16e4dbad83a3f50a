#pragma once

#include "platform/core/Error.h"
#include "platform/core/Prompter.h"

#include <QGuiApplication>

namespace lq {

// Runs a handler body and shows an lq::Error that leaves it as the general error report
// (caption: the application's title), so no exception crosses Qt's event dispatch. The
// handler's remaining steps are skipped, as they would be when the error escaped it.
template <typename Body> void runReportingErrors(Prompter& prompter, Body&& body)
{
    try {
        body();
    } catch (const Error& e) {
        prompter.showReport(QGuiApplication::applicationDisplayName(), errorReportText(e.message()));
    }
}

} // namespace lq
