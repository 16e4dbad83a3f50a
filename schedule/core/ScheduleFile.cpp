#include "schedule/core/ScheduleFile.h"

#include "storage/ini/IniStore.h"
#include "storage/files/WriteLock.h"

namespace lq {

namespace {

const QString kEntries = QStringLiteral("Time");
const QString kParams = QStringLiteral("TimeParams");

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
    const QString value = ini::readString(m_path, kEntries, key, QString());
    if (value.isEmpty())
        return std::nullopt;
    return Stored{value, ini::readString(m_path, kParams, key, QString())};
}

template<typename Change>
bool ScheduleFile::locked(Change&& change)
{
    m_error.clear();
    const storage::WriteLock lock(m_path, m_lockWaitMs >= 0 ? m_lockWaitMs : storage::WriteLock::defaultTimeoutMs());
    if (!lock.isHeld()) {
        m_error = lock.error();
        return false;
    }
    if (change())
        return true;
    m_error = ini::lastWriteError();
    return false;
}

bool ScheduleFile::save(const QString& key, const TimeValue& value, const TimeParams& params)
{
    // Both lines in one write: new tracks never meet the old parameters, not even after a
    // crash between two writes.
    return locked([&] {
        return ini::Batch(m_path).write(kEntries, key, value.raw).write(kParams, key, params.toString()).commit();
    });
}

bool ScheduleFile::remove(const QString& key)
{
    return locked([&] { return ini::Batch(m_path).remove(kEntries, key).remove(kParams, key).commit(); });
}

bool ScheduleFile::removeIfUnchanged(const QString& key, const QString& value)
{
    return locked([&] {
        if (ini::readString(m_path, kEntries, key, QString()) != value)
            return true;
        return ini::Batch(m_path).remove(kEntries, key).remove(kParams, key).commit();
    });
}

bool ScheduleFile::clear()
{
    return locked([&] { return ini::Batch(m_path).erase(kEntries).erase(kParams).commit(); });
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
            return true;
        }
        const QString changed = TimeValue{raw}.withEnabled(on).raw;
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
        return ini::Batch(m_path).remove(kEntries, key).remove(kParams, key).commit();
    });
    if (!ok)
        return Toggle::Failed;
    return missing ? Toggle::Missing : Toggle::Done;
}

} // namespace lq
