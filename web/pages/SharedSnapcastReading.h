#pragma once

#include "health/core/SnapcastHealth.h"
#include "web/pages/KeptAnswer.h"

#include <QStringList>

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
    }

    QList<health::SnapcastState> read(const QStringList& outputs) override;

private:
    const std::unique_ptr<health::SnapcastSource> m_source;
    // Kept for the outputs asked: a zone changed meanwhile is read anew at once.
    KeptAnswer<QStringList, QList<health::SnapcastState>> m_kept;
};

} // namespace lq::web
