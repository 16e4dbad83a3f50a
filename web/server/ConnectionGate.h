#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

namespace lq::web {

// The connections the console holds open, bounded per client address and in all. A connection
// that waits for its next request or is still reading one can be let go: when an address or
// the console is at its bound, the one of them that has waited longest is shut down to make
// room for the newcomer, so idle or slow connections never keep a new request out.
// All members may be called from any thread.
class ConnectionGate
{
public:
    struct Slot
    {
        int fd = -1;
        QByteArray address;
        std::atomic<qint64> waitingSinceMs{0};
        std::atomic<bool> reading{true}; // waiting for or reading a request: may be let go
        bool evicted = false;            // guarded by the gate's mutex
    };

    ConnectionGate(int perAddress, int total) : m_perAddress(perAddress), m_total(total) {}

    // Registers a new connection; nothing when its bound is reached and no connection can
    // make room (the caller closes it).
    std::shared_ptr<Slot> admit(int fd, const QByteArray& address, qint64 nowMs);
    void release(const std::shared_ptr<Slot>& slot);
    // Shuts every connection down (the console stops).
    void closeAll();
    int count() const;

private:
    bool makeRoom(const QByteArray* address, int bound);

    const int m_perAddress;
    const int m_total;
    mutable std::mutex m_mutex;
    std::list<std::shared_ptr<Slot>> m_slots;
    bool m_closed = false;
};

} // namespace lq::web
