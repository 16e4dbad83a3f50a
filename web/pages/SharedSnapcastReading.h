#pragma once

#include "health/core/SnapcastHealth.h"
#include "web/pages/KeptAnswer.h"

#include <QStringList>
#include <QThreadPool>

#include <atomic>

#include <memory>

namespace lq::web {

// What the Snapcast servers say of the zones' outputs, for the console's pages, read at most once
// in `freshMs` for the same outputs however many pages are asked for at once: each reading asks
// the servers over the network (bounded by the source's timeout, as lingquanctl status is), and
// fifty phones reloading the settings page must neither wait for fifty readings nor keep the
// servers of the bells busy. Requests that come while a reading is under way wait for it and
// share its answer.
class SharedSnapcastReading final : public health::SnapcastSource
{
public:
    static constexpr qint64 kFreshMs = 5000;

    explicit SharedSnapcastReading(std::unique_ptr<health::SnapcastSource> source, qint64 freshMs = kFreshMs)
        : m_source(std::move(source)), m_kept(freshMs)
    {
        m_pool.setMaxThreadCount(1);
    }

    ~SharedSnapcastReading() override;

    QList<health::SnapcastState> read(const QStringList& outputs) override;
    // The same without waiting for the servers once they have answered for these outputs: an
    // answer kept longer than fresh is given at once and read anew in the background for the
    // requests after it. For the today page, which must not wait for a server that does not
    // answer; only the first question for a set of outputs waits (bounded by the source).
    QList<health::SnapcastState> readWithoutWaiting(const QStringList& outputs);

private:
    const std::unique_ptr<health::SnapcastSource> m_source;
    // Kept for the outputs asked: a zone changed meanwhile is read anew at once.
    KeptAnswer<QStringList, QList<health::SnapcastState>> m_kept;
    // The background readings, one at a time; waited for when the console ends.
    QThreadPool m_pool;
    std::atomic<bool> m_refreshing{false};
};

} // namespace lq::web
