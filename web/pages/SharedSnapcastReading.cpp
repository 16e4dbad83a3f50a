#include "web/pages/SharedSnapcastReading.h"

namespace lq::web {

QList<health::SnapcastState> SharedSnapcastReading::read(const QStringList& outputs)
{
    if (outputs.isEmpty())
        return {};
    return m_kept.get(outputs, [this](const QStringList& o) { return m_source->read(o); });
}

} // namespace lq::web
