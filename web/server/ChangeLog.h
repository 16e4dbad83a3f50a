#pragma once

#include "journal/core/Journal.h"
#include "storage/files/ProgramFolder.h"

#include <QString>

namespace lq::web {

// Every change made through the console goes into the ring journal with the account's name:
// event "web-change", the entry's key where there is one, the note "<account>: <what>".
class ChangeLog
{
public:
    static const QString kEvent; // "web-change"

    explicit ChangeLog(const ProgramFolder& folder);
    void record(const QString& account, const QString& key, const QString& what);
    bool flush(int timeoutMs = 2000) { return m_journal.flush(timeoutMs); }

private:
    journal::Journal m_journal;
};

} // namespace lq::web
