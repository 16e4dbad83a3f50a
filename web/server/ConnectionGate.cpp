/*
 * Keeps the slots in one list under one mutex; admitting checks the per-address bound and then the
 * total, each able to evict one waiting connection.
 */
#include "web/server/ConnectionGate.h"

#include <sys/socket.h>

namespace lq::web {

bool ConnectionGate::makeRoom(const QByteArray* address, int bound)
{
    int held = 0;
    std::shared_ptr<Slot> longest;
    for (const auto& s : m_slots) {
        // Evicted slots stay listed until their thread releases them, but they no longer count
        // toward any bound.
        if (s->evicted || (address && s->address != *address))
            continue;
        ++held;
        if (s->reading && (!longest || s->waitingSinceMs < longest->waitingSinceMs))
            longest = s;
    }
    if (held < bound)
        return true;
    if (!longest)
        return false;
    // With a bound of 4 and 4 held from one address, a fifth from it evicts that address's longest
    // waiter; the shutdown makes the owner's next read fail.
    longest->evicted = true;
    ::shutdown(longest->fd, SHUT_RDWR);
    return true;
}

std::shared_ptr<ConnectionGate::Slot> ConnectionGate::admit(int fd, const QByteArray& address, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    if (m_closed || !makeRoom(&address, m_perAddress) || !makeRoom(nullptr, m_total))
        return nullptr;
    auto slot = std::make_shared<Slot>();
    slot->fd = fd;
    slot->address = address;
    slot->waitingSinceMs = nowMs;
    m_slots.push_back(slot);
    return slot;
}

void ConnectionGate::release(const std::shared_ptr<Slot>& slot)
{
    std::lock_guard lock(m_mutex);
    m_slots.remove(slot);
}

void ConnectionGate::closeAll()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    for (const auto& s : m_slots) {
        s->evicted = true;
        ::shutdown(s->fd, SHUT_RDWR);
    }
}

int ConnectionGate::count() const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& s : m_slots)
        n += s->evicted ? 0 : 1;
    return n;
}

} // namespace lq::web
