#include "journal/core/Journal.h"

#include "journal/core/JournalWriter.h"

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lq::journal {

// Owned jointly by the journal and its thread, so a thread stuck in a hung write can be left
// behind at exit without touching freed memory.
struct Journal::Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<QString> queue;
    bool busy = false;
    bool stop = false;
    int failed = 0;
    std::unique_ptr<JournalWriter> writer;
    std::thread thread;

    static void run(const std::shared_ptr<Shared>& s)
    {
        std::unique_lock lock(s->mutex);
        for (;;) {
            s->wake.wait(lock, [&] { return s->stop || !s->queue.empty(); });
            if (s->queue.empty())
                return; // stopping with nothing left
            // Everything queued goes in one call: a writer that waits for another process's
            // lock waits once for the lot, not once a line.
            QStringList lines;
            while (!s->queue.empty()) {
                lines << std::move(s->queue.front());
                s->queue.pop_front();
            }
            s->busy = true;
            lock.unlock();
            const bool ok = s->writer->appendAll(lines);
            lock.lock();
            s->busy = false;
            if (!ok)
                s->failed += int(lines.size());
            if (s->queue.empty())
                s->drained.notify_all();
        }
    }
};

Journal::Journal(std::unique_ptr<JournalWriter> writer) : m_shared(std::make_shared<Shared>())
{
    m_shared->writer = std::move(writer);
    m_shared->thread = std::thread([s = m_shared] { Shared::run(s); });
}

Journal::~Journal()
{
    const bool done = flush();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->wake.notify_all();
    if (done)
        m_shared->thread.join();
    else
        m_shared->thread.detach(); // a write that hangs must not keep the program from ending
}

void Journal::record(const Record& r)
{
    QString line = formatLine(r);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(std::move(line));
    }
    m_shared->wake.notify_one();
}

bool Journal::flush(int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return m_shared->queue.empty() && !m_shared->busy; });
}

int Journal::failedWrites() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->failed;
}

} // namespace lq::journal
