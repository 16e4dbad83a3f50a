/*
 * Starts a test ring of a stored timetable entry on the thread that owns the ringer. Each ring
 * builds a fresh clock, media device, player and journal recorder. Request threads go through
 * ring(), which queues the work to that thread and waits for its answer.
 */
#include "web/server/MainThreadRinger.h"

#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/RingRecorder.h"
#include "journal/core/TestRing.h"
#include "library/core/Library.h"
#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "playback/gst/GstMediaDevice.h"

#include <QDateTime>
#include <QMetaObject>

#include <chrono>
#include <future>

namespace lq::web {

struct MainThreadRinger::Running
{
    // Members are constructed in declaration order, each from those above it, so that order must
    // stay.
    SystemClock clock;
    GstMediaDevice device{clock};
    Player player{device};
    journal::Journal log;
    journal::RingRecorder recorder;

    explicit Running(const ProgramFolder& folder)
        : log(std::make_unique<journal::FileJournalWriter>(journal::journalPath(folder))),
          recorder(log, clock, device, player)
    {
    }
};

MainThreadRinger::MainThreadRinger(ProgramFolder folder, QObject* parent) : QObject(parent), m_folder(std::move(folder)) {}

MainThreadRinger::~MainThreadRinger()
{
    // The device is closed before the player and recorder that use it are destroyed.
    if (m_running)
        m_running->device.close();
}

QString MainThreadRinger::ring(const QString& key)
{
    // Bounded: a server stopping after the event loop has ended must not wait for an answer
    // that never comes.
    auto answer = std::make_shared<std::promise<QString>>();
    std::future<QString> future = answer->get_future();
    QMetaObject::invokeMethod(
        this, [this, key, answer] { answer->set_value(startOnOwnThread(key)); }, Qt::QueuedConnection);
    // Called on the ringer's own thread, the queued call cannot run until this returns, so the
    // wait ends in this timeout message.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return QStringLiteral("试听未能开始。");
    return future.get();
}

QString MainThreadRinger::startOnOwnThread(const QString& key)
{
    const std::optional<DueEntry> entry = journal::storedEntry(m_folder, key);
    if (!entry)
        return QStringLiteral("没有该定时时间。");
    // A ring whose cycle is still running is not cut short. Otherwise the old device is closed and
    // all playback state is built afresh.
    if (m_running && m_running->player.isCycleTimerActive())
        return QStringLiteral("正在试听，请稍后再试。");
    if (m_running)
        m_running->device.close();
    m_running.reset();
    m_running = std::make_unique<Running>(m_folder);
    Library library(m_folder);
    library.load();
    // The test ring is journaled before loading, so an empty folder is recorded against it too.
    m_running->recorder.beginTestRing(key);
    if (!m_running->player.loadDueEntry(*entry, library.musicLib())) {
        m_running->recorder.testRingFolderEmpty();
        return QStringLiteral("该目录中没有可播放的文件。");
    }
    // The cycle timer is started only for entries whose repeat count is above zero.
    if (entry->repeatCount > 0)
        m_running->player.startCycle();
    return {};
}

} // namespace lq::web
