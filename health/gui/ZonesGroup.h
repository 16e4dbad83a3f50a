#pragma once

#include <QGroupBox>

class QLineEdit;
class QTreeWidget;

namespace lq {
class Prompter;
namespace health {

class SoundMonitor;

// "分区" on the settings tab: the zones of Config.ini with their outputs (and 全部, what every
// zone together stands for), set (or replaced) from a name and outputs joined by ",", and removed,
// by the rules and with the refusals of the companion's `zone` command.
class ZonesGroup : public QGroupBox
{
    Q_OBJECT
public:
    ZonesGroup(SoundMonitor& monitor, QString configFile, Prompter& prompter, QWidget* parent = nullptr);

    // The zones as Config.ini now holds them.
    void load();

Q_SIGNALS:
    // A zone was stored or removed here.
    void zonesChanged();

private:
    void saveClick();
    void removeClick();
    // Why the outputs typed cannot make a zone, in words; empty when they can.
    QString outputsProblem(const QString& typed) const;

    SoundMonitor& m_monitor;
    QString m_file;
    Prompter& m_prompter;
    QTreeWidget* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_outputs = nullptr;
};

} // namespace health
} // namespace lq
