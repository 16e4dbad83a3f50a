/*
 * Reads and changes the schedule sections of one ini file, reading from disk on every call. Every
 * change goes through locked(), which holds the file's WriteLock while a lambda builds one
 * ini::Batch and commits it; changes that depend on what is stored read it inside that lambda.
 * Zones and volume lines are written only when they differ from the defaults.
 */
#include "schedule/core/ScheduleFile.h"

#include "storage/ini/IniStore.h"
#include "storage/files/WriteLock.h"

namespace lq {

namespace {

const QString kEntries = QStringLiteral("Time");
const QString kParams = QStringLiteral("TimeParams");
const QString kZones = QStringLiteral("TimeZones");
const QString kVolume = QStringLiteral("TimeVolume");

// Every line of the entry under `key` goes.
ini::Batch& removeEntry(ini::Batch& batch, const QString& key)
{
    // Each removal is chained on the same batch, so all four lines go in the one commit.
    return batch.remove(kEntries, key).remove(kParams, key).remove(kZones, key).remove(kVolume, key);
}

// The entry's routing lines as `routing` says: a default part has no line.
ini::Batch& writeRouting(ini::Batch& batch, const QString& key, const EntryRouting& routing)
{
    // An empty zones list is stored as no line rather than an empty one.
    if (routing.zones.isEmpty())
        batch.remove(kZones, key);
    else
        batch.write(kZones, key, routing.zonesText());
    if (routing.volume == EntryRouting::kFullVolume)
        batch.remove(kVolume, key);
    else
        batch.write(kVolume, key, QString::number(routing.volume));
    return batch;
}

} // namespace

ScheduleFile::ScheduleFile(QString path) : m_path(std::move(path)) {}

QString ScheduleFile::entriesSection()
{
    return kEntries;
}

QString ScheduleFile::paramsSection()
{
    return kParams;
}

QStringList ScheduleFile::sections()
{
    return {kEntries, kParams, kZones, kVolume};
}

NameValueList ScheduleFile::entries() const
{
    return ini::readSectionValues(m_path, kEntries);
}

NameValueList ScheduleFile::params() const
{
    return ini::readSectionValues(m_path, kParams);
}

std::optional<ScheduleFile::Stored> ScheduleFile::entryAt(const QString& key) const
{
    // An empty stored value counts as no entry.
    const QString value = ini::readString(m_path, kEntries, key, QString());
    if (value.isEmpty())
        return std::nullopt;
    return Stored{value, ini::readString(m_path, kParams, key, QString())};
}

EntryRouting ScheduleFile::routingAt(const QString& key) const
{
    EntryRouting routing;
    routing.zones = EntryRouting::parseZones(ini::readString(m_path, kZones, key, QString()));
    routing.volume = EntryRouting::parseVolume(ini::readString(m_path, kVolume, key, QString()));
    return routing;
}

NameValueList ScheduleFile::zonesLines() const
{
    return ini::readSectionValues(m_path, kZones);
}

NameValueList ScheduleFile::volumeLines() const
{
    return ini::readSectionValues(m_path, kVolume);
}

template<typename Change>
bool ScheduleFile::locked(Change&& change)
{
    // Cleared first, so after a change that succeeds lastError() is empty.
    m_error.clear();
    // A negative wait, the default -1, means the lock's own default timeout.
    const storage::WriteLock lock(m_path, m_lockWaitMs >= 0 ? m_lockWaitMs : storage::WriteLock::defaultTimeoutMs());
    if (!lock.isHeld()) {
        m_error = lock.error();
        return false;
    }
    // The lock is a local of this scope, so the commit inside change() runs while it is still
    // held.
    if (change())
        return true;
    // A change that returns false takes its text from the ini store's last write error.
    m_error = ini::lastWriteError();
    return false;
}

bool ScheduleFile::save(const QString& key, const TimeValue& value, const TimeParams& params,
                        const std::optional<EntryRouting>& routing)
{
    // Every line in one write: new tracks never meet the old parameters, not even after a
    // crash between two writes.
    return locked([&] {
        ini::Batch batch(m_path);
        batch.write(kEntries, key, value.raw).write(kParams, key, params.toString());
        if (routing)
            writeRouting(batch, key, *routing);
        return batch.commit();
    });
}

bool ScheduleFile::saveMoved(const QString& from, const QString& key, const TimeValue& value,
                             const TimeParams& params, const std::optional<EntryRouting>& routing)
{
    // Keys that differ only in case count as the same entry, so this is a plain save and any
    // stored routing stays put when none is given.
    if (from.isEmpty() || from.compare(key, Qt::CaseInsensitive) == 0)
        return save(key, value, params, routing);
    return locked([&] {
        // Read under the lock before the old lines go, then always written for the new key, which
        // also clears stale zones or volume lines stored under it.
        const EntryRouting moved = routing ? *routing : routingAt(from);
        ini::Batch batch(m_path);
        removeEntry(batch, from);
        batch.write(kEntries, key, value.raw).write(kParams, key, params.toString());
        writeRouting(batch, key, moved);
        return batch.commit();
    });
}

bool ScheduleFile::remove(const QString& key)
{
    return locked([&] {
        ini::Batch batch(m_path);
        return removeEntry(batch, key).commit();
    });
}

bool ScheduleFile::removeIfUnchanged(const QString& key, const QString& value)
{
    return locked([&] {
        // Another value under the key means the entry was saved anew; nothing is written and the
        // call still succeeds.
        if (ini::readString(m_path, kEntries, key, QString()) != value)
            return true;
        ini::Batch batch(m_path);
        return removeEntry(batch, key).commit();
    });
}

bool ScheduleFile::clear()
{
    return locked([&] {
        // Whole sections are erased, the zones and volume ones included.
        return ini::Batch(m_path).erase(kEntries).erase(kParams).erase(kZones).erase(kVolume).commit();
    });
}

ScheduleFile::Toggle ScheduleFile::setEnabled(const QString& key, bool on)
{
    bool missing = false;
    // Read and rewritten under one hold of the lock: a change another program made to the
    // entry (its tracks, its exemption) just before is built on, not undone.
    const bool ok = locked([&] {
        const QString raw = ini::readString(m_path, kEntries, key, QString());
        if (raw.isEmpty()) {
            missing = true;
            // A missing entry is no failure of the write; the flag reports it once the lock is
            // released.
            return true;
        }
        const QString changed = TimeValue{raw}.withEnabled(on).raw;
        // An unchanged value is not written at all; otherwise only the entry's line is rewritten.
        return changed == raw || ini::writeString(m_path, kEntries, key, changed);
    });
    if (!ok)
        return Toggle::Failed;
    return missing ? Toggle::Missing : Toggle::Done;
}

ScheduleFile::Toggle ScheduleFile::removeExisting(const QString& key)
{
    bool missing = false;
    const bool ok = locked([&] {
        if (ini::readString(m_path, kEntries, key, QString()).isEmpty()) {
            missing = true;
            return true;
        }
        ini::Batch batch(m_path);
        return removeEntry(batch, key).commit();
    });
    if (!ok)
        return Toggle::Failed;
    return missing ? Toggle::Missing : Toggle::Done;
}

} // namespace lq
