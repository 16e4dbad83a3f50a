#include "schedule/core/LookAhead.h"

#include "library/core/Library.h"
#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "schedule/core/DueRule.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/Scheduler.h"

namespace lq {

LookAhead::LookAhead(const Clock& clock, Scheduler& scheduler, Player& player, const Library& library,
                     ProgramFolder folder, QObject* parent)
    : QObject(parent), m_clock(clock), m_scheduler(scheduler), m_player(player), m_library(library),
      m_folder(std::move(folder))
{
    connect(&m_scheduler, &Scheduler::entryDueSoon, this, &LookAhead::prepare);
    // An entry changed or disabled by a reload after it was got ready must not be heard.
    connect(&m_scheduler, &Scheduler::dueSoonWithdrawn, &m_player, &Player::withdrawPreparation);
}

void LookAhead::prepare(const QString& key, const QDateTime& dueAt)
{
    // What the due check holds and will start when the second comes. Should it change in the
    // last second, the due check announces it again or withdraws it; the player also finds a
    // preparation that does not fit and loads as usual.
    // The entry of the timetable the due second's date rings.
    const std::optional<std::pair<QString, QString>> stored = m_scheduler.storedFor(key, dueAt.date());
    if (!stored)
        return;
    const TimeValue value{stored->first};
    const TimeParams params = TimeParams::parse(stored->second);
    if (!params.isComplete())
        return;

    DueEntry entry = dueEntry(key, value, params);
    const EntryRouting routing = m_scheduler.routingFor(key, dueAt.date());
    entry.zones = routing.zones;
    entry.volume = routing.volume;
    const qint64 msecs = m_clock.now().msecsTo(dueAt);
    if (msecs < 0)
        return; // announced too late to be of use
    m_player.prepareEntry(entry, m_library.musicLib(), int(qMin<qint64>(msecs, 60'000)));
}

} // namespace lq
