#pragma once

#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QObject>

namespace lq {

class Clock;
class Library;
class Player;
class Scheduler;

// Gets an entry's first track ready about a second before it falls due, so that it sounds as
// soon as its second begins instead of after the media back-end's load time. Listens to the
// due check's announcement and hands the entry, read as the due check will read it, to the
// player's preparation. Whatever plays meanwhile is not disturbed.
class LookAhead : public QObject
{
    Q_OBJECT
public:
    LookAhead(const Clock& clock, Scheduler& scheduler, Player& player, const Library& library,
              ProgramFolder folder, QObject* parent = nullptr);

    // The handler of the announcement (public for tests): prepares the entry of `key`.
    void prepare(const QString& key, const QDateTime& dueAt);

private:
    const Clock& m_clock;
    Scheduler& m_scheduler;
    Player& m_player;
    const Library& m_library;
    ProgramFolder m_folder;
};

} // namespace lq
