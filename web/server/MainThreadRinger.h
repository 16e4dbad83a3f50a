#pragma once

#include "storage/files/ProgramFolder.h"

#include <QObject>
#include <QString>

#include <memory>

namespace lq::web {

// The console's test ring: plays an entry now with its passes and order, on the media device
// of this process, journaled as the window's "试听" is. Lives on the thread that runs the event
// loop (the player's timers and the device's bus need it); request threads call ring(), which
// hands the work over and waits a bounded time for the answer.
class MainThreadRinger : public QObject
{
    Q_OBJECT
public:
    explicit MainThreadRinger(ProgramFolder folder, QObject* parent = nullptr);
    ~MainThreadRinger() override;

    // Empty when the ring started; else why not ("没有该定时时间。", "正在试听。", …).
    // Safe to call from any thread but this object's own.
    QString ring(const QString& key);

private:
    QString startOnOwnThread(const QString& key);

    struct Running;
    ProgramFolder m_folder;
    std::unique_ptr<Running> m_running;
};

} // namespace lq::web
