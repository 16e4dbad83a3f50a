#include "web/pages/PlanCache.h"

#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/SchoolYear.h"
#include "storage/ini/IniStore.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace lq::web {

QByteArray PlanCache::stamps() const
{
    // The calendar and every named timetable decide which entries ring on a date, as the
    // schedule and the holidays do; a timetable written in place changes only its own stamp.
    QStringList files{m_folder.timeMusicList(), m_folder.config(), m_folder.calendar(), m_folder.timetables()};
    const QDir timetables(m_folder.timetables());
    for (const QString& name : timetables.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name))
        files << timetables.filePath(name);
    QByteArray out;
    for (const QString& file : files) {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(file).constData(), &st) == 0)
            out += QByteArray::number(qint64(st.st_ino)) + ':' + QByteArray::number(qint64(st.st_size)) + ':' +
                   QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
        out += ';';
    }
    return out;
}

std::optional<QList<PlannedStart>> PlanCache::kept(const QByteArray& stamps, const QDateTime& now)
{
    std::lock_guard lock(m_mutex);
    const bool sameFiles = stamps == m_stamps && m_plannedAt.isValid() && now >= m_plannedAt;
    // The planner counts a start as still coming for the whole of its second, so a plan stays
    // what it would be made again until that second is over.
    const bool nothingPassed =
        m_starts.isEmpty() ? now < m_plannedAt.addSecs(60) : now < m_starts.first().at.addSecs(1);
    if (sameFiles && nothingPassed)
        return m_starts;
    return std::nullopt;
}

QList<PlannedStart> PlanCache::next(const QDateTime& now)
{
    if (auto starts = kept(stamps(), now))
        return *starts;
    // One request plans; those that find the plan out of date meanwhile (all of them, the
    // moment a bell passes) wait for it and take its plan rather than each planning the same.
    std::lock_guard planning(m_planning);
    const QByteArray current = stamps();
    if (auto starts = kept(current, now))
        return *starts;
    Holidays holidays(m_folder);
    holidays.reload();
    Library library(m_folder);
    library.load();
    const NameValueList timeList = ScheduleFile(m_folder.timeMusicList()).entries();
    const SchoolYear year = SchoolYear::load(m_folder);
    QList<PlannedStart> starts =
        nextStarts(timeList, m_folder.timeMusicList(), holidays.list(), year, library.musicLib(), now, kCount);
    std::lock_guard lock(m_mutex);
    m_stamps = current;
    m_plannedAt = now;
    m_starts = starts;
    ++m_plans;
    return starts;
}

} // namespace lq::web
