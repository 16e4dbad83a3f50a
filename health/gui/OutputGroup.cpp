/*
 * Shows the sound server's sinks in a combo box, headed by a default entry, and writes the user's
 * pick to the config file. Every monitor state change rebuilds the list through load, which reads
 * the stored choice back from the file. A successful write emits chosen; a failed one warns and
 * reloads, so the box returns to the stored choice.
 */
#include "health/gui/OutputGroup.h"

#include "health/core/SoundMonitor.h"
#include "health/core/StatusProbe.h"
#include "platform/core/Prompter.h"
#include "storage/ini/IniStore.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lq::health {

OutputGroup::OutputGroup(SoundMonitor& monitor, QString configFile, Prompter& prompter, QWidget* parent)
    : QGroupBox(QStringLiteral("声音输出"), parent), m_monitor(monitor), m_file(std::move(configFile)),
      m_prompter(prompter)
{
    setObjectName(QStringLiteral("grpOutput"));
    m_list = new QComboBox(this);
    m_list->setObjectName(QStringLiteral("cbOutput"));
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("lblOutputState"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_state);
    connect(m_list, &QComboBox::activated, this, [this](int index) {
        const QString sink = m_list->itemData(index).toString();
        if (!writeChosenSink(m_file, sink)) {
            m_prompter.showWarning(ini::writeFailureText(m_file));
            load();
            return;
        }
        Q_EMIT chosen(sink);
    });
    connect(&m_monitor, &SoundMonitor::stateChanged, this, &OutputGroup::load);
    load();
}

void OutputGroup::load()
{
    m_loading = true;
    const QString chosen = readChosenSink(m_file);
    const SoundState& s = m_monitor.state();
    m_list->clear();
    m_list->addItem(QStringLiteral("默认输出"), QString());
    for (const SinkInfo& sink : s.sinks)
        m_list->addItem(sink.description, sink.name);
    // A stored sink the server no longer lists is kept as its own marked item, so the choice is
    // not shown as the default.
    if (!chosen.isEmpty() && !s.sink(chosen))
        m_list->addItem(chosen + QStringLiteral("（不在）"), chosen);
    // findData gives -1 when no item's data matches; qMax turns that into the default entry.
    m_list->setCurrentIndex(qMax(0, m_list->findData(chosen)));
    // There is no warning text until the monitor has taken a reading.
    const QString warning = m_monitor.hasState() ? soundWarning(s, chosen) : QString();
    m_state->setText(warning);
    m_loading = false;
}

} // namespace lq::health
