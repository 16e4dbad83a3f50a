/*
 * Caches the next planned starts worked out from the schedule list, holidays and library. A cached
 * result is reused while both stamped files look unchanged and no planned start has passed;
 * otherwise everything is reloaded and planned again outside the lock, and the result is stored
 * under the mutex.
 */
#include "web/PlanCache.h"

#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "schedule/core/ScheduleFile.h"
#include "storage/ini/IniStore.h"

#include <QFile>

#include <sys/stat.h>

namespace lq::web {

QByteArray PlanCache::stamps() const
{
    QByteArray out;
    for (const QString& file : {m_folder.timeMusicList(), m_folder.config()}) {
        struct stat st
        {
        };
        // Each stamp is inode:size:mtime seconds.nanoseconds, so a replaced file changes the stamp
        // even with the same time; a file that cannot be stat'ed adds an empty part, still ended
        // by ";".
        if (::stat(QFile::encodeName(file).constData(), &st) == 0)
            out += QByteArray::number(qint64(st.st_ino)) + ':' + QByteArray::number(qint64(st.st_size)) + ':' +
                   QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
        out += ';';
    }
    return out;
}

QList<PlannedStart> PlanCache::next(const QDateTime& now)
{
    const QByteArray current = stamps();
    {
        std::lock_guard lock(m_mutex);
        // An invalid planning time forces the first plan, and a clock set back before the last
        // plan forces a new one.
        const bool sameFiles = current == m_stamps && m_plannedAt.isValid() && now >= m_plannedAt;
        // With no starts the empty result is reused for 60 seconds; otherwise it is kept until the
        // earliest start is due.
        const bool nothingPassed = m_starts.isEmpty() ? now < m_plannedAt.addSecs(60) : now < m_starts.first().at;
        if (sameFiles && nothingPassed)
            return m_starts;
    }
    Holidays holidays(m_folder);
    holidays.reload();
    Library library(m_folder);
    library.load();
    const NameValueList timeList = ScheduleFile(m_folder.timeMusicList()).entries();
    QList<PlannedStart> starts = nextStarts(timeList, m_folder.timeMusicList(), holidays, library.musicLib(), now, kCount);
    std::lock_guard lock(m_mutex);
    m_stamps = current;
    m_plannedAt = now;
    m_starts = starts;
    return starts;
}

} // namespace lq::web
