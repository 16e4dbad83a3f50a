#include "health/gui/SnapcastGroup.h"

#include "health/core/SnapcastMonitor.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lq::health {

SnapcastGroup::SnapcastGroup(SnapcastMonitor& monitor, QWidget* parent)
    : QGroupBox(QStringLiteral("Snapcast 播放器"), parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("grpSnapcast"));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lvSnapcast"));
    m_list->setHeaderLabels({QStringLiteral("输出"), QStringLiteral("播放器")});
    m_list->setRootIsDecorated(false);
    // Outputs and players' names are long and the group is narrow: the list scrolls sideways.
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->header()->setStretchLastSection(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    connect(&m_monitor, &SnapcastMonitor::stateChanged, this, &SnapcastGroup::load);
    load();
}

void SnapcastGroup::load()
{
    m_list->clear();
    for (const SnapcastState& state : m_monitor.states()) {
        auto* item = new QTreeWidgetItem({state.output, snapcastPlayersText(state)});
        item->setToolTip(0, snapcastSummary(state));
        item->setToolTip(1, item->toolTip(0));
        // What lingquanctl status warns of is marked here as well.
        if (!snapcastProblems(state).isEmpty())
            item->setForeground(1, QColor(Qt::red));
        m_list->addTopLevelItem(item);
    }
    setVisible(!m_monitor.states().isEmpty());
}

} // namespace lq::health
