#include "web/server/ChangeLog.h"

#include "journal/core/JournalWriter.h"

#include <QDateTime>

namespace lq::web {

const QString ChangeLog::kEvent = QStringLiteral("web-change");

ChangeLog::ChangeLog(const ProgramFolder& folder)
    : m_journal(std::make_unique<journal::FileJournalWriter>(journal::journalPath(folder)))
{
}

void ChangeLog::record(const QString& account, const QString& key, const QString& what)
{
    // The journal's fields are tab-separated lines: a name or text from a form must not
    // start a field or a line of its own.
    auto flat = [](QString s) {
        for (QChar& c : s)
            if (c.unicode() < 32)
                c = u' ';
        return s;
    };
    m_journal.record({QDateTime::currentDateTime(), kEvent, flat(key), std::nullopt, {},
                      flat(account) + QStringLiteral(": ") + flat(what)});
}

} // namespace lq::web
