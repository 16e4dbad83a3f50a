/*
 * Shares one Snapcast reading among concurrent pages. `readWithoutWaiting` may return a stale
 * answer and refresh it on the single-thread pool.
 */
#include "web/pages/SharedSnapcastReading.h"

namespace lq::web {

SharedSnapcastReading::~SharedSnapcastReading()
{
    m_pool.waitForDone();
}

QList<health::SnapcastState> SharedSnapcastReading::read(const QStringList& outputs)
{
    if (outputs.isEmpty())
        return {};
    return m_kept.get(outputs, [this](const QStringList& o) { return m_source->read(o); });
}

QList<health::SnapcastState> SharedSnapcastReading::readWithoutWaiting(const QStringList& outputs)
{
    if (outputs.isEmpty())
        return {};
    bool fresh = false;
    std::optional<QList<health::SnapcastState>> kept = m_kept.keptFor(outputs, &fresh);
    if (!kept)
        return read(outputs);
    // `exchange` lets only one background refresh be queued at a time. Readers that find it
    // already set just take the kept answer.
    if (!fresh && !m_refreshing.exchange(true)) {
        m_pool.start([this, outputs] {
            read(outputs);
            m_refreshing = false;
        });
    }
    return *kept;
}

} // namespace lq::web
