#include "app/AppInfo.h"
#include "app/Application.h"
#include "app/Composition.h"
#include "app/MainWindow.h"
#include "platform/gui/MessageBoxPrompter.h"
#include "system/core/InstanceGuard.h"
#include "system/core/InstanceHolder.h"
#include "system/core/QuitOnTermination.h"

#include <QScreen>
#include <QStyle>

// The command line is not read: the program has no options.
int main(int argc, char** argv)
{
    lq::Application app(argc, argv);
    // Stopped by the session or a service manager: ended as the tray's quit ends it (a signal
    // that comes before the event loop runs is acted on as soon as it does).
    lq::QuitOnTermination termination;

    // One instance per user session. The guard is held until the process ends; the system
    // frees it also after a crash or kill.
    lq::LockFileInstanceGuard guard(lq::instanceGuardName());
    if (!guard.tryAcquire()) {
        // The bell service (lingquanctl run) holds the same guard; the box then says so.
        lq::MessageBoxPrompter().showReport(lq::secondInstanceCaption(),
                                            lq::instanceRefusalText(guard.holderName(), lq::secondInstanceText()));
        return 0;
    }

    lq::Composition composition;
    lq::MainWindow& window = composition.mainWindow();
    // Errors that escape a handler after all are reported through the same boxes.
    static lq::MessageBoxPrompter reportPrompter;
    app.setErrorPrompter(&reportPrompter);

    composition.loadAllData();

    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           window.screen()->availableGeometry()));
    window.show();
    const int result = termination.requested() ? 0 : app.exec();
    app.setErrorPrompter(nullptr);
    return result;
}
