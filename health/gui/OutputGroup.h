#pragma once

#include <QGroupBox>

class QComboBox;
class QLabel;

namespace lq {
class Prompter;
namespace health {

class SoundMonitor;

// "声音输出" on the settings tab: the sound server's outputs to choose the bells' one from
// ("默认输出" follows the server's default), and what is wrong with it.
class OutputGroup : public QGroupBox
{
    Q_OBJECT
public:
    OutputGroup(SoundMonitor& monitor, QString configFile, Prompter& prompter, QWidget* parent = nullptr);

    // The sinks and the choice into the widgets (the choice read from Config.ini).
    void load();

Q_SIGNALS:
    // The user chose another output (empty: the default).
    void chosen(const QString& sink);

private:
    SoundMonitor& m_monitor;
    QString m_file;
    Prompter& m_prompter;
    QComboBox* m_list = nullptr;
    QLabel* m_state = nullptr;
    bool m_loading = false;
};

} // namespace health
} // namespace lq
