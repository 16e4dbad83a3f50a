#include "app/Application.h"

#include "app/AppInfo.h"
#include "platform/gui/Guarded.h"

namespace lq {

void setUpApplication(QApplication& app)
{
    // The title goes in as the application name: a display name would be appended to every
    // window's and message box's caption by the X11 and Wayland platforms, changing the
    // designed captions. applicationDisplayName() still answers the product title.
    QCoreApplication::setApplicationName(productTitle());
    QApplication::setWindowIcon(applicationIcon());
    // The main window hides into the tray; closing a message box while it is hidden must not
    // end the program.
    app.setQuitOnLastWindowClosed(false);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setUpApplication(*this);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString message = currentExceptionMessage();
        // A second error while the report's own box is open is dropped rather than stacking
        // boxes without end (a failing timer handler would otherwise open one per tick).
        if (m_prompter && !m_reporting) {
            m_reporting = true;
            try {
                reportError(*m_prompter, message);
            } catch (...) {
            }
            m_reporting = false;
        }
        return false;
    }
}

} // namespace lq
