#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace lq {

// SIGTERM and SIGINT end the program through its event loop (QCoreApplication::exit), so that
// what its objects do on the way out is done: the journal's program-end line, the lock given
// back. A session that logs out or a service manager that stops the program sends SIGTERM;
// without this the program would end as if it had crashed. One per process; from its
// construction until it is destroyed.
class QuitOnTermination
{
public:
    QuitOnTermination();
    ~QuitOnTermination();
    QuitOnTermination(const QuitOnTermination&) = delete;
    QuitOnTermination& operator=(const QuitOnTermination&) = delete;

    bool isActive() const { return m_notifier != nullptr; }
    // A signal came and was acted on: when that was before the event loop started, it must
    // not be started.
    bool requested() const { return m_requested; }

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_requested = false;
};

} // namespace lq
