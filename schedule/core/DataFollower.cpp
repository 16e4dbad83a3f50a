#include "schedule/core/DataFollower.h"

#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/DataFileHealth.h"
#include "storage/files/FileChangeSource.h"
#include "storage/ini/IniStore.h"

#include <QPointer>

namespace lq {

DataFollower::DataFollower(storage::FileChangeSource& source, ProgramFolder folder, Scheduler& scheduler,
                           Library& library, Holidays& holidays, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_scheduler(scheduler), m_library(library),
      m_holidays(holidays)
{
    // One reader: reads of one file follow each other in order, and a burst of changes never
    // takes more than one core.
    m_pool.setMaxThreadCount(1);
    connect(&source, &storage::FileChangeSource::fileChanged, this, &DataFollower::onFileChanged);
}

DataFollower::~DataFollower()
{
    m_pool.waitForDone();
}

bool DataFollower::isSchoolYearPath(const QString& path) const
{
    return path == m_folder.calendar() || path == m_folder.timetables() ||
           path.startsWith(m_folder.timetables() + u'/');
}

void DataFollower::onFileChanged(const QString& path)
{
    const bool year = isSchoolYearPath(path);
    if (path != m_folder.timeMusicList() && path != m_folder.config() && path != m_folder.userDat() && !year)
        return;
    // The calendar and every timetable are read together: one generation for all of them.
    const QString slot = year ? m_folder.timetables() : path;
    const quint64 generation = ++m_generation[slot];
    const bool schedule = path == m_folder.timeMusicList();
    const bool config = path == m_folder.config();
    const ProgramFolder folder = m_folder;
    QPointer<DataFollower> self(this);
    m_pool.start([self, path, slot, generation, schedule, config, year, folder] {
        // Parsing here also leaves the parsed file in the store's cache, so the reads on the
        // main thread that follow find it ready.
        Read read;
        // A file of the year that is gone (a timetable removed) is no fault: the year is read
        // again without it.
        read.reason = year ? QString() : storage::unreadableReason(path);
        if (year) {
            read.year = SchoolYear::load(folder);
        } else if (read.reason.isEmpty() && schedule) {
            const ScheduleFile file(path);
            read.time = file.entries();
            read.music = ini::readSectionValues(path, QStringLiteral("Music"));
            read.params = file.params();
            read.routing = file.routing();
        } else if (read.reason.isEmpty() && config) {
            ini::readSectionValues(path, QStringLiteral("Holiday"));
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, slot, generation, read] {
                if (self)
                    self->take(slot, generation, read);
            },
            Qt::QueuedConnection);
    });
}

void DataFollower::take(const QString& path, quint64 generation, const Read& read)
{
    if (m_generation.value(path) != generation)
        return; // a newer change is being read
    if (!read.reason.isEmpty()) {
        if (!m_reported.contains(path)) {
            m_reported.insert(path);
            Q_EMIT fileUnreadable(path, read.reason);
        }
        return;
    }
    m_reported.remove(path);

    QPointer<DataFollower> self(this);
    m_scheduler.runBetweenTicks([self, path, generation, read] {
        if (!self || self->m_generation.value(path) != generation)
            return;
        if (path == self->m_folder.timeMusicList()) {
            // The library first: an entry announced again after the list changed plays from it.
            if (!self->m_musicKnown || read.music.lines() != self->m_knownMusic.lines()) {
                self->m_library.load();
                self->m_knownMusic = read.music;
                self->m_musicKnown = true;
            }
            self->m_scheduler.setSchedule(read.time, read.params, read.routing);
            Q_EMIT self->timeMusicListReloaded();
        } else if (path == self->m_folder.timetables()) {
            self->m_scheduler.setSchoolYear(read.year);
            Q_EMIT self->schoolYearReloaded();
        } else if (path == self->m_folder.config()) {
            self->m_holidays.reload();
            Q_EMIT self->configReloaded();
        } else {
            Q_EMIT self->userDatReloaded();
        }
    });
}

} // namespace lq
