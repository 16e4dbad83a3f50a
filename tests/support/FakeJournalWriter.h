#pragma once

#include "journal/core/JournalWriter.h"

#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace lq::test {

// Keeps the lines in memory, shared with the test (the journal owns the writer and calls it from
// its own thread). `failing`: refuses every line, as a full disk or a read-only folder does;
// `blockMs`: each line takes that long, as a hung network folder does.
class FakeJournalWriter final : public journal::JournalWriter
{
public:
    struct Lines
    {
        std::mutex mutex;
        QStringList written;
        int refused = 0;

        QStringList snapshot()
        {
            std::lock_guard lock(mutex);
            return written;
        }
    };

    explicit FakeJournalWriter(std::shared_ptr<Lines> lines, bool failing = false, int blockMs = 0)
        : m_lines(std::move(lines)), m_failing(failing), m_blockMs(blockMs)
    {
    }

    bool append(const QString& line) override
    {
        if (m_blockMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_blockMs));
        std::lock_guard lock(m_lines->mutex);
        if (m_failing) {
            ++m_lines->refused;
            return false;
        }
        m_lines->written << line;
        return true;
    }

private:
    std::shared_ptr<Lines> m_lines;
    bool m_failing;
    int m_blockMs;
};

} // namespace lq::test
