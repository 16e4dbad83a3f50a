#pragma once

#include "journal/core/JournalRecord.h"

#include <memory>

namespace lq::journal {

class JournalWriter;

// Takes records from the GUI thread and writes them on a thread of its own, so a slow, full
// or unwritable disk never holds up a due check or a bell: record() only formats the line and
// queues it. Lines are written in the order recorded.
class Journal
{
public:
    explicit Journal(std::unique_ptr<JournalWriter> writer);
    // Waits a bounded time for the queued lines, then leaves a writer that hangs behind.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    void record(const Record& r);
    // Waits until every queued line has been handed to the writer, at most `timeoutMs`;
    // true when all were.
    bool flush(int timeoutMs = 2000);
    // Lines the writer refused since start.
    int failedWrites() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace lq::journal
