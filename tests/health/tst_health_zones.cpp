// The settings tab's zone group: the zones listed with 全部, set and removed with the companion's
// refusals (a bad name, no or unreadable outputs, a sink the sound server lacks), a removal
// asked first, and nothing stored when refused.
#include "health/core/SoundMonitor.h"
#include "health/gui/ZonesGroup.h"
#include "playback/core/Zones.h"
#include "tests/support/FakeHealthSources.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/Widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace lq;
using namespace lq::test;
using Kind = ScriptedPrompter::Kind;

// Drives ZonesGroup through its named child widgets, with a fake sound server listing sink_a and
// sink_b and a scripted prompter standing in for message boxes.
class TestHealthZones : public QObject
{
    Q_OBJECT

private:
    // Rebuilt for every test by init in this order, directory, source, monitor, group, since each
    // later one holds a reference to an earlier one.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeSoundSource> m_source;
    std::unique_ptr<health::SoundMonitor> m_monitor;
    // A plain member that lives across tests, so init empties its record of shown prompts.
    ScriptedPrompter m_prompter;
    std::unique_ptr<health::ZonesGroup> m_group;

    QString config() const { return m_dir->filePath(QStringLiteral("Config.ini")); }
    // Reads Config.ini afresh through Zones, not from the widget, so it shows what was really
    // stored, as NAME=OUTPUTS with the outputs comma-joined.
    QStringList stored() const
    {
        QStringList out;
        for (const Zone& zone : Zones(config()).list()) {
            QStringList outputs;
            for (const OutputAddress& o : zone.outputs)
                outputs << o.toString();
            out << zone.name + u'=' + outputs.join(u',');
        }
        return out;
    }
    QStringList rows() const
    {
        // Column 0 holds the zone's name and column 1 its outputs.
        auto* list = child<QTreeWidget>(m_group.get(), "lvZones");
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0) + u'=' + list->topLevelItem(i)->text(1);
        return out;
    }
    // Fills the two fields that the save and remove buttons read.
    void type(const QString& name, const QString& outputs)
    {
        child<QLineEdit>(m_group.get(), "edtZoneName")->setText(name);
        child<QLineEdit>(m_group.get(), "edtZoneOutputs")->setText(outputs);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_source = std::make_unique<FakeSoundSource>();
        // Two sinks listed; sink_z, used in a row below, is absent and so must be refused.
        m_source->set(soundWith(QStringLiteral("sink_a"), {{QStringLiteral("sink_a"), QStringLiteral("A")},
                                                           {QStringLiteral("sink_b"), QStringLiteral("B")}}));
        m_monitor = std::make_unique<health::SoundMonitor>(*m_source);
        m_monitor->start();
        // The group checks outputs against the monitor's state, so the test waits for the first
        // reading before building it.
        QTRY_VERIFY_WITH_TIMEOUT(m_monitor->hasState(), 5000);
        Zones zones(config());
        // Every test starts with one stored zone, 操场 on sink_b.
        QVERIFY(zones.set(QStringLiteral("操场"), {*OutputAddress::parse(QStringLiteral("sink_b"))}));
        m_prompter.shown.clear();
        m_group = std::make_unique<health::ZonesGroup>(*m_monitor, config(), m_prompter);
    }
    void cleanup()
    {
        // Torn down in reverse of construction: the group refers to the monitor and the monitor to
        // the source.
        m_group.reset();
        m_monitor.reset();
        m_source.reset();
        m_dir.reset();
    }

    void zonesAreSetAsTheCompanionSetsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("outputs");
        // The warning is matched by its start, so a row need give only the common opening of the
        // refusal.
        QTest::addColumn<QString>("refusal"); // the start of the warning; empty: stored
        QTest::addColumn<QStringList>("after");
        const QStringList unchanged{QStringLiteral("操场=sink_b")};
        QTest::newRow("a new zone") << "教学楼"
                                    << "sink_a" << QString()
                                    << QStringList{QStringLiteral("操场=sink_b"),
                                                   QStringLiteral("教学楼=sink_a")};
        QTest::newRow("a sink and a stream")
            << "教学楼"
            << "sink_a,snapcast:10.0.0.2:1705/bell" << QString()
            << QStringList{QStringLiteral("操场=sink_b"),
                           QStringLiteral("教学楼=sink_a,snapcast:10.0.0.2:1705/bell")};
        QTest::newRow("replaced") << "操场"
                                  << "sink_a" << QString() << QStringList{QStringLiteral("操场=sink_a")};
        // 全部 names the row listing every output of every zone, so a zone of that name is refused.
        QTest::newRow("全部") << "全部"
                              << "sink_a"
                              << "无法保存分区：" << unchanged;
        QTest::newRow("a comma in the name") << "a,b"
                                             << "sink_a"
                                             << "无法保存分区：" << unchanged;
        // "," yields no outputs at all, which gets its own refusal text.
        QTest::newRow("no outputs") << "教学楼"
                                    << ","
                                    << "无法保存分区：至少要有一个输出。" << unchanged;
        // A Snapcast address needs host:port/stream; without the port it is refused.
        QTest::newRow("a stream without its port") << "教学楼"
                                                   << "snapcast:host/bell"
                                                   << "无法保存分区：" << unchanged;
        QTest::newRow("a sink the server lacks") << "教学楼"
                                                 << "sink_z"
                                                 << "无法保存分区：声音服务器没有输出 sink_z。" << unchanged;
    }
    void zonesAreSetAsTheCompanionSetsThem()
    {
        QFETCH(QString, name);
        QFETCH(QString, outputs);
        QFETCH(QString, refusal);
        QFETCH(QStringList, after);
        type(name, outputs);
        child<QPushButton>(m_group.get(), "btnZoneSave")->click();
        if (refusal.isEmpty()) {
            QVERIFY2(m_prompter.shown.isEmpty(), qPrintable(m_prompter.shown.value(0).text));
        } else {
            // A refusal shows exactly one Warning and leaves the stored zones as they were.
            QCOMPARE(m_prompter.shown.size(), 1);
            QCOMPARE(m_prompter.shown.first().kind, Kind::Warning);
            QVERIFY2(m_prompter.shown.first().text.startsWith(refusal),
                     qPrintable(m_prompter.shown.first().text));
        }
        QCOMPARE(stored(), after);
        // The list shows what is stored, 全部 (every output of every zone) last.
        QCOMPARE(rows().mid(0, rows().size() - 1), after);
        QVERIFY(rows().last().startsWith(QStringLiteral("全部=")));
    }

    void aRemovalIsAskedFirst_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("confirmed") << "操场" << true << QStringList{};
        QTest::newRow("cancelled") << "操场" << false << QStringList{QStringLiteral("操场=sink_b")};
        QTest::newRow("unknown") << "食堂" << true << QStringList{QStringLiteral("操场=sink_b")};
        QTest::newRow("全部") << "全部" << true << QStringList{QStringLiteral("操场=sink_b")};
    }
    void aRemovalIsAskedFirst()
    {
        QFETCH(QString, name);
        QFETCH(bool, confirmed);
        QFETCH(QStringList, after);
        type(name, QString());
        // The answer is queued even for rows where no question is asked; it then goes unused.
        m_prompter.answers << (confirmed ? Prompter::Answer::Ok : Prompter::Answer::Cancel);
        child<QPushButton>(m_group.get(), "btnZoneRemove")->click();
        QCOMPARE(stored(), after);
        // Only 操场 exists after init, so only it gets a confirming Question; an unknown name and 全部
        // get a Warning and nothing is removed.
        const bool known = name == u"操场";
        QCOMPARE(m_prompter.shown.first().kind, known ? Kind::Question : Kind::Warning);
    }

    void choosingARowFillsTheFields()
    {
        auto* list = child<QTreeWidget>(m_group.get(), "lvZones");
        // Row 0 is 操场, the only stored zone, since 全部 comes last.
        list->setCurrentItem(list->topLevelItem(0));
        QCOMPARE(child<QLineEdit>(m_group.get(), "edtZoneName")->text(), QStringLiteral("操场"));
        QCOMPARE(child<QLineEdit>(m_group.get(), "edtZoneOutputs")->text(), QStringLiteral("sink_b"));
    }
};

QTEST_MAIN(TestHealthZones)
#include "tst_health_zones.moc"
