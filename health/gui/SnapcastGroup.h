#pragma once

#include <QGroupBox>

class QListWidget;

namespace lq::health {

class SnapcastMonitor;

// "Snapcast 播放器" on the settings tab, beside the zones: each Snapcast output the zones name,
// with the players its server says are connected, as lingquanctl status says them. Shown only
// while a zone names a Snapcast output.
class SnapcastGroup : public QGroupBox
{
    Q_OBJECT
public:
    SnapcastGroup(SnapcastMonitor& monitor, QWidget* parent = nullptr);

    // The monitor's last reading into the list.
    void load();

private:
    SnapcastMonitor& m_monitor;
    QListWidget* m_list = nullptr;
};

} // namespace lq::health
