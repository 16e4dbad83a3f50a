#include "health/gui/SnapcastGroup.h"

#include "health/core/SnapcastMonitor.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace lq::health {

SnapcastGroup::SnapcastGroup(SnapcastMonitor& monitor, QWidget* parent)
    : QGroupBox(QStringLiteral("Snapcast 播放器"), parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("grpSnapcast"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lvSnapcast"));
    // The group is narrow and the addresses and reasons long: each output takes its lines, its
    // address and what its server says, wrapped rather than scrolled or cut out of sight.
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSpacing(2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    connect(&m_monitor, &SnapcastMonitor::stateChanged, this, &SnapcastGroup::load);
    load();
}

void SnapcastGroup::load()
{
    m_list->clear();
    for (const SnapcastState& state : m_monitor.states()) {
        auto* item = new QListWidgetItem(state.output + u'\n' + snapcastPlayersText(state));
        item->setToolTip(snapcastSummary(state));
        // What lingquanctl status warns of is marked here as well.
        if (!snapcastProblems(state).isEmpty())
            item->setForeground(QColor(Qt::red));
        m_list->addItem(item);
    }
    setVisible(!m_monitor.states().isEmpty());
}

} // namespace lq::health
