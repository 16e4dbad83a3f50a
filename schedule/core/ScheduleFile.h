#pragma once

#include "schedule/core/EntryRouting.h"
#include "schedule/core/RoutingIndex.h"
#include "schedule/core/ScheduleEntry.h"
#include "storage/ini/NameValueList.h"

#include <QString>

#include <optional>

namespace lq {

// The schedule's part of TimeMusicList.ini: the section of entries (time key = enabled flag,
// exemption flag, library numbers) and the section of their parameter lines, and beside them
// the sections of the entries' zones and volumes (EntryRouting), which older readers skip. The
// only code that knows the sections' names; the due check, the planner, the editor, the companion and the
// journal all read and change the schedule through it.
//
// Every change is one locked batch: both lines of an entry land together or not at all, and a
// change that depends on what is stored (the enabled flag, removing what started) reads and
// writes under one hold of the writers' lock, so a companion's write meanwhile is never undone.
class ScheduleFile
{
public:
    explicit ScheduleFile(QString path);

    const QString& path() const { return m_path; }
    // The two section names, for code that reports or inspects lines by section.
    static QString entriesSection();
    static QString paramsSection();
    // Every section a timetable's entries are stored in, the two above first.
    static QStringList sections();

    // Both sections as they are on disk now (empty when the file or section is missing).
    NameValueList entries() const;
    NameValueList params() const;

    struct Stored
    {
        QString value;  // the entry's value; never empty
        QString params; // its parameter line; empty when it has none
    };
    // The entry stored under `key`; nullopt when there is none.
    std::optional<Stored> entryAt(const QString& key) const;
    // The zones and volume stored for the entry under `key` (the defaults when none are).
    EntryRouting routingAt(const QString& key) const;
    // The zones line and the volume line of every entry that has one.
    NameValueList zonesLines() const;
    NameValueList volumeLines() const;
    // Both, ready to look up by key.
    RoutingIndex routing() const { return {zonesLines(), volumeLines()}; }

    // How long a change waits for another writer's hold of the lock; by default the store's own
    // wait (LINGQUAN_LOCK_WAIT_MS, 5 s). A window sets it short: it must not freeze.
    void setLockWaitMs(int ms) { m_lockWaitMs = ms; }

    // Stores both lines of an entry, and its routing when given (the defaults remove its lines);
    // without one, the routing stored for the key stays as it is: a program that does not
    // show zones does not lose them.
    bool save(const QString& key, const TimeValue& value, const TimeParams& params,
              const std::optional<EntryRouting>& routing = std::nullopt);
    // The entry stored under `from` saved under `key` instead, in one write: its routing moves
    // with it unless `routing` is given.
    bool saveMoved(const QString& from, const QString& key, const TimeValue& value, const TimeParams& params,
                   const std::optional<EntryRouting>& routing = std::nullopt);
    // Removes every line of an entry (a missing entry is no failure).
    bool remove(const QString& key);
    // Removes both lines, but only while the entry still holds `value`: an entry saved anew
    // under the same time meanwhile stays. True when it is gone or no longer that entry.
    bool removeIfUnchanged(const QString& key, const QString& value);
    // Removes every entry and parameter line.
    bool clear();

    enum class Toggle
    {
        Done,    // stored (or it held that flag already)
        Missing, // no entry under the key; nothing written
        Failed   // the file refused it; see lastError()
    };
    // Sets the enabled flag of the entry as it is stored at that moment, under the lock.
    Toggle setEnabled(const QString& key, bool on);
    // Removes both lines of the entry, telling under the same hold of the lock whether there
    // was one.
    Toggle removeExisting(const QString& key);

    // Why the last change that failed failed, in words (a value too long, the lock busy, a full
    // disk, a read-only file).
    const QString& lastError() const { return m_error; }

private:
    // Runs `change` under the writers' lock; false with lastError() set when the lock is not
    // free in time or `change` fails.
    template<typename Change>
    bool locked(Change&& change);

    QString m_path;
    int m_lockWaitMs = -1;
    QString m_error;
};

} // namespace lq
