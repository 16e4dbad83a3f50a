/*
 * Shows exceptions as the general error report, captioned with the application's display name and
 * passed through the "." rule.
 */
#include "platform/gui/Guarded.h"

#include "platform/core/Error.h"

#include <QGuiApplication>
#include <exception>

namespace lq {

void reportError(Prompter& prompter, const QString& message)
{
    prompter.showReport(QGuiApplication::applicationDisplayName(), errorReportText(message));
}

QString currentExceptionMessage()
{
    try {
        // Rethrows the exception being handled to tell its type.
        throw;
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace lq
