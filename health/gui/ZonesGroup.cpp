/*
 * Lists the zones stored in the config file and lets the user add, change and remove them. Save
 * and remove each build a Zones object on the file and check the typed name and outputs first. On
 * success they emit zonesChanged after load has redrawn the list. load ends with a fixed all-zones
 * row whose outputs come from zoneOutputs. Selecting a row copies its name and outputs into the
 * edit fields, except for the all-zones row.
 */
#include "health/gui/ZonesGroup.h"

#include "health/core/SoundMonitor.h"
#include "platform/core/Prompter.h"
#include "playback/core/Zones.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace lq::health {

namespace {

// Splits the text at commas and skips empty pieces, so "a,,b" gives two outputs. The first piece
// that fails to parse makes the whole result empty.
QList<OutputAddress> parseOutputs(const QString& typed, QString* why)
{
    QList<OutputAddress> outputs;
    for (const QString& part : typed.split(u',', Qt::SkipEmptyParts)) {
        const std::optional<OutputAddress> output = OutputAddress::parse(part.trimmed(), why);
        if (!output)
            return {};
        outputs << *output;
    }
    return outputs;
}

} // namespace

ZonesGroup::ZonesGroup(SoundMonitor& monitor, QString configFile, Prompter& prompter, QWidget* parent)
    : QGroupBox(QStringLiteral("分区"), parent), m_monitor(monitor), m_file(std::move(configFile)),
      m_prompter(prompter)
{
    setObjectName(QStringLiteral("grpZones"));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lvZones"));
    m_list->setHeaderLabels({QStringLiteral("分区"), QStringLiteral("输出")});
    m_list->setRootIsDecorated(false);
    m_list->header()->setStretchLastSection(true);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edtZoneName"));
    m_outputs = new QLineEdit(this);
    m_outputs->setObjectName(QStringLiteral("edtZoneOutputs"));
    m_outputs->setPlaceholderText(QStringLiteral("输出名,snapcast:主机:端口/流"));
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("btnZoneSave"));
    auto* remove = new QPushButton(QStringLiteral("删除"), this);
    remove->setObjectName(QStringLiteral("btnZoneRemove"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_list, 0, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("分区："), this), 1, 0);
    layout->addWidget(m_name, 1, 1);
    layout->addWidget(save, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("输出："), this), 2, 0);
    layout->addWidget(m_outputs, 2, 1);
    layout->addWidget(remove, 2, 2);
    connect(save, &QPushButton::clicked, this, &ZonesGroup::saveClick);
    connect(remove, &QPushButton::clicked, this, &ZonesGroup::removeClick);
    // A row chosen fills the fields, to change or remove that zone.
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The all-zones row is skipped, so its shown text, which may be a placeholder rather than
        // an output list, never lands in the fields.
        if (!item || item->text(0) == Zones::allZones())
            return;
        m_name->setText(item->text(0));
        m_outputs->setText(item->text(1));
    });
    load();
}

void ZonesGroup::load()
{
    QStringList problems;
    // Problems reported while reading the zones become the list's tooltip below; when there are
    // none, the tooltip is cleared.
    const QList<Zone> zones = Zones(m_file).list(&problems);
    m_list->clear();
    for (const Zone& zone : zones) {
        QStringList outputs;
        for (const OutputAddress& o : zone.outputs)
            outputs << o.toString();
        m_list->addTopLevelItem(new QTreeWidgetItem({zone.name, outputs.join(u',')}));
    }
    // An empty result gets placeholder text in the all-zones row instead of an empty cell.
    const QStringList all = zoneOutputs(m_file, {}, nullptr);
    m_list->addTopLevelItem(new QTreeWidgetItem(
        {Zones::allZones(), all.isEmpty() ? QStringLiteral("（选定的声音输出）") : all.join(u',')}));
    m_list->setToolTip(problems.join(u'\n'));
}

QString ZonesGroup::outputsProblem(const QString& typed) const
{
    QString why;
    const QList<OutputAddress> outputs = parseOutputs(typed, &why);
    // A parse failure is checked before emptiness, because a failed parse also returns an empty
    // list.
    if (!why.isEmpty())
        return why;
    // Reached for text with no addresses in it, such as an empty field or ",,".
    if (outputs.isEmpty())
        return QStringLiteral("至少要有一个输出。");
    // A sink the sound server does not have is refused while its outputs are known; without a
    // server (it may start later) the zone is stored as typed.
    const SoundState& state = m_monitor.state();
    // Snapcast addresses are never checked against the sink list, and the first unknown sink ends
    // the check with its name.
    if (m_monitor.hasState() && state.server) {
        for (const OutputAddress& o : outputs)
            if (!o.isSnapcast() && !state.sink(o.sink))
                return QStringLiteral("声音服务器没有输出 %1。").arg(o.sink);
    }
    return {};
}

void ZonesGroup::saveClick()
{
    const QString name = m_name->text().trimmed();
    if (const QString why = Zones::nameProblem(name); !why.isEmpty()) {
        m_prompter.showWarning(QStringLiteral("无法保存分区：") + why);
        return;
    }
    if (const QString why = outputsProblem(m_outputs->text()); !why.isEmpty()) {
        m_prompter.showWarning(QStringLiteral("无法保存分区：") + why);
        return;
    }
    // The text has already passed outputsProblem, so the parse reason is not read again.
    QString ignored;
    Zones zones(m_file);
    const bool stored = zones.set(name, parseOutputs(m_outputs->text(), &ignored));
    // A failed store is shown as a main error with the Zones object's own message, and the list is
    // reloaded either way.
    if (!stored)
        m_prompter.showMainError(QStringLiteral("无法保存分区：") + zones.error());
    load();
    if (stored)
        Q_EMIT zonesChanged();
}

void ZonesGroup::removeClick()
{
    const QString name = m_name->text().trimmed();
    Zones zones(m_file);
    // The all-zones row cannot be removed, and an unknown name is refused before any question is
    // asked.
    if (name == Zones::allZones() || !zones.exists(name)) {
        m_prompter.showWarning(name == Zones::allZones()
                                   ? QStringLiteral("分区“%1”总是存在，不能删除。").arg(name)
                                   : QStringLiteral("没有分区“%1”。").arg(name));
        return;
    }
    if (m_prompter.showQuestion(QStringLiteral("确定要删除分区“%1”么？").arg(name)) != Prompter::Answer::Ok)
        return;
    const bool removed = zones.remove(name);
    if (!removed)
        m_prompter.showMainError(QStringLiteral("无法删除分区：") + zones.error());
    // The fields are cleared even when removal failed.
    m_name->clear();
    m_outputs->clear();
    load();
    if (removed)
        Q_EMIT zonesChanged();
}

} // namespace lq::health
