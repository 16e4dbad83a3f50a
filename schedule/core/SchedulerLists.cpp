// The lists the due check holds and their upkeep: TimeMusicList.ini's sections, the named
// timetables with the calendar, the plan of the date, and the started temporary entries on
// their way out of their files. Kept apart from Scheduler.cpp, which holds the tick and what
// it starts.
#include "schedule/core/Scheduler.h"

#include "calendar/core/Holidays.h"
#include "schedule/core/ScheduleFile.h"

namespace lq {

void Scheduler::reloadTimeList()
{
    const ScheduleFile file(m_folder.timeMusicList());
    setSchoolYear(SchoolYear::load(m_folder));
    setSchedule(file.entries(), file.params(), file.routing());
}

void Scheduler::setSchoolYear(const SchoolYear& year)
{
    m_year = year;
    m_named.clear();
    m_namedKeys.clear();
    for (const TimetableLines& t : year.named) {
        NamedTable table{t.path, withoutRemoved(t.entries, t.path), {}, {}, t.routing};
        for (int i = t.params.count() - 1; i >= 0; --i)
            table.params.insert(t.params.nameAt(i).toLower(), t.params.valueAt(i));
        indexNamed(table);
        m_named.insert(t.name, table);
    }
    for (const NamedTable& t : std::as_const(m_named))
        for (auto it = t.index.cbegin(); it != t.index.cend(); ++it)
            m_namedKeys.insert(it.key());
    m_planDate = QDate();
    Q_EMIT timeListChanged();
    reviewAnnouncement();
}

void Scheduler::indexNamed(NamedTable& table) const
{
    table.index.clear();
    for (int i = table.list.count() - 1; i >= 0; --i)
        table.index.insert(table.list.nameAt(i), i);
}

calendar::DayPlan Scheduler::planFor(const QDate& date) const
{
    if (date != m_planDate) {
        m_plan = m_year.plan(m_holidays.list(), date);
        m_planDate = date;
    }
    return m_plan;
}

void Scheduler::setSchedule(const NameValueList& timeList, const NameValueList& params,
                            const RoutingIndex& routing)
{
    takeParams(params);
    m_routing = routing;
    m_timeList = withoutRemoved(timeList, m_folder.timeMusicList());
    rebuildIndex();
    reviewAnnouncement();
}

void Scheduler::setTimeList(const NameValueList& list)
{
    const ScheduleFile file(m_folder.timeMusicList());
    setSchedule(list, file.params(), file.routing());
}

void Scheduler::takeParams(const NameValueList& params)
{
    m_params.clear();
    m_params.reserve(params.count());
    for (int i = params.count() - 1; i >= 0; --i)
        m_params.insert(params.nameAt(i).toLower(), params.valueAt(i));
}

QString Scheduler::paramsOf(const QString& key) const
{
    return m_params.value(key.toLower());
}

std::optional<std::pair<QString, QString>> Scheduler::storedFor(const QString& key, const QDate& date) const
{
    const calendar::DayPlan plan =
        m_year.isEmpty() ? calendar::DayPlan{calendar::defaultTimetable()} : planFor(date);
    if (plan.isDefault()) {
        const auto it = m_index.constFind(key);
        if (it == m_index.constEnd())
            return std::nullopt;
        return std::pair{m_timeList.valueAt(it.value()), paramsOf(key)};
    }
    const auto table = m_named.constFind(plan.timetable);
    if (table == m_named.constEnd())
        return std::nullopt;
    const auto it = table->index.constFind(key);
    if (it == table->index.constEnd())
        return std::nullopt;
    return std::pair{table->list.valueAt(it.value()), table->params.value(key.toLower())};
}

EntryRouting Scheduler::routingFor(const QString& key, const QDate& date) const
{
    const calendar::DayPlan plan =
        m_year.isEmpty() ? calendar::DayPlan{calendar::defaultTimetable()} : planFor(date);
    return routingIn(plan.isDefault() ? QString() : plan.timetable, key);
}

EntryRouting Scheduler::routingIn(const QString& table, const QString& key) const
{
    if (table.isEmpty())
        return m_routing.at(key);
    const auto named = m_named.constFind(table);
    return named == m_named.constEnd() ? EntryRouting{} : named->routing.at(key);
}

void Scheduler::rebuildIndex()
{
    m_index.clear();
    m_index.reserve(m_timeList.count());
    // A key listed twice: the first line is the one that counts, as a scan from the top finds;
    // walking backwards leaves the first line's index in place.
    for (int i = m_timeList.count() - 1; i >= 0; --i)
        m_index.insert(m_timeList.nameAt(i), i);
    Q_EMIT timeListChanged();
}

void Scheduler::dropTemporary(const Candidate& due)
{
    QString path = m_folder.timeMusicList();
    if (due.table.isEmpty()) {
        m_timeList.removeAt(due.line);
        rebuildIndex();
        m_params.remove(due.key.toLower());
        m_routing.remove(due.key);
    } else {
        NamedTable& table = m_named[due.table];
        path = table.path;
        table.list.removeAt(due.line);
        table.params.remove(due.key.toLower());
        table.routing.remove(due.key);
        indexNamed(table);
        m_namedKeys.clear();
        for (const NamedTable& t : std::as_const(m_named))
            for (auto it = t.index.cbegin(); it != t.index.cend(); ++it)
                m_namedKeys.insert(it.key());
    }
    m_removals.insert(removalId(path, due.key), Removal{path, due.key, due.value});
    m_removalTimer.start(0);
    Q_EMIT temporaryEntryStarted(due.key);
}

void Scheduler::removePending()
{
    for (auto it = m_removals.begin(); it != m_removals.end();) {
        ScheduleFile file(it->path);
        // Another program holding the lock is not waited for: the removal is tried again later.
        file.setLockWaitMs(0);
        // Both lines go in one write, and only while the entry is still the one that started:
        // one saved anew under the same time meanwhile stays.
        if (file.removeIfUnchanged(it->key, it->value))
            it = m_removals.erase(it);
        else
            ++it;
    }
    if (!m_removals.isEmpty())
        m_removalTimer.start(kRemovalRetryMs);
}

NameValueList Scheduler::withoutRemoved(const NameValueList& list, const QString& path) const
{
    if (m_removals.isEmpty())
        return list;
    NameValueList kept;
    for (int i = 0; i < list.count(); ++i) {
        const auto it = m_removals.constFind(removalId(path, list.nameAt(i)));
        if (it == m_removals.constEnd() || it->value != list.valueAt(i))
            kept.append(list.lineAt(i));
    }
    return kept;
}

} // namespace lq
