#include "app/AppInfo.h"

// Resources of a static library are registered by hand; Q_INIT_RESOURCE must be used outside
// any namespace.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace lq {

QIcon applicationIcon()
{
    static const bool registered = (initAppResources(), true);
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/lingquan/bell.png"));
}

} // namespace lq
