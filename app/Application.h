#pragma once

#include <QApplication>

namespace lq {

class Prompter;

// The application object: the product title, the icon, and the last line of the general error
// report: an exception that escapes an event handler is reported here and the event loop goes
// on with the next event.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    // Where escaped errors are reported; without one they are only swallowed.
    void setErrorPrompter(Prompter* prompter) { m_prompter = prompter; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    Prompter* m_prompter = nullptr;
    bool m_reporting = false;
};

// Sets the application title and icon and keeps the program running with no window shown
// (the main window lives in the tray). Also used by tests that run on a plain QApplication.
void setUpApplication(QApplication& app);

} // namespace lq
