// The schedule editor's zones and volume: what is ticked in the zone chooser and set as volume is
// stored beside the saved entry, in the chosen timetable's file; a zone removed meanwhile is
// refused as the companion refuses an unknown zone.
#include "tests/schedule/tst_scheduletab_fixture.h"

#include "playback/core/Zones.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"
#include "schedule/gui/ScheduleRows.h"
#include "storage/ini/IniStore.h"

#include <QAction>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>

using namespace lq;
using namespace lq::test;
using Kind = ScriptedPrompter::Kind;

namespace {

const QString kTeaching = QStringLiteral("教学楼");
const QString kPlayground = QStringLiteral("操场");

} // namespace

class TestScheduleTabZones : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScheduleTabEnv> env;
    QString a;

    QMenu* zoneMenu() const { return env->child<QToolButton>("btnZones")->menu(); }
    // The menu as the user opens it, then the item `name` clicked.
    void tick(const QString& name)
    {
        Q_EMIT zoneMenu()->aboutToShow();
        for (QAction* action : zoneMenu()->actions()) {
            if (!action->isSeparator() && (action->data().toString() == name || action->text() == name)) {
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no zone %1 in the menu").arg(name)));
    }
    QStringList ticked() const
    {
        QStringList out;
        for (const QAction* action : zoneMenu()->actions())
            if (action->isChecked())
                out << action->text();
        return out;
    }
    void saveAt(const QTime& t)
    {
        env->picker.results << FakeTrackPicker::confirmed(1, {a + "=a.mp3"});
        env->click("btnMusicClear");
        env->click("btnMusicAdd");
        env->child<QTimeEdit>("dtpTime")->setTime(t);
        env->click("btnSave");
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<ScheduleTabEnv>();
        QVERIFY(env->dir.isValid());
        env->library.addFiles({QStringLiteral("/music/a.mp3")});
        a = env->numberOf(QStringLiteral("/music/a.mp3"));
        Zones zones(env->folder.config());
        QVERIFY(zones.set(kTeaching, {*OutputAddress::parse(QStringLiteral("sink_a"))}));
        QVERIFY(zones.set(kPlayground, {*OutputAddress::parse(QStringLiteral("sink_b"))}));
        QVERIFY(Timetables(env->folder).add(QStringLiteral("夏季作息")));
        env->makeTab();
    }
    void cleanup() { env.reset(); }

    void theSavedEntryRingsWhereAndHowLoudTheEditorSays_data()
    {
        QTest::addColumn<QString>("timetable");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("volume");
        QTest::addColumn<QStringList>("zones");
        QTest::addColumn<QString>("button"); // the chooser's caption
        const QString def = QStringLiteral("默认作息");
        QTest::newRow("untouched") << def << QStringList{} << 100 << QStringList{} << "全部";
        QTest::newRow("one zone, quieter")
            << def << QStringList{kTeaching} << 40 << QStringList{kTeaching} << kTeaching;
        QTest::newRow("two zones, silent")
            << def << QStringList{kPlayground, kTeaching} << 0 << QStringList{kPlayground, kTeaching}
            << kPlayground + u',' + kTeaching;
        QTest::newRow("ticked, then unticked") << def << QStringList{kTeaching, kPlayground, kTeaching} << 100
                                               << QStringList{kPlayground} << kPlayground;
        QTest::newRow("全部 clears the zones")
            << def << QStringList{kTeaching, QStringLiteral("全部")} << 100 << QStringList{} << "全部";
        QTest::newRow("in a named timetable") << QStringLiteral("夏季作息") << QStringList{kPlayground} << 70
                                              << QStringList{kPlayground} << kPlayground;
    }
    void theSavedEntryRingsWhereAndHowLoudTheEditorSays()
    {
        QFETCH(QString, timetable);
        QFETCH(QStringList, clicks);
        QFETCH(int, volume);
        QFETCH(QStringList, zones);
        QFETCH(QString, button);
        QComboBox* chooser = env->child<QComboBox>("cbbTimetable");
        chooser->setCurrentIndex(chooser->findText(timetable));
        QCOMPARE(env->tab->timetable(), timetable);
        for (const QString& name : clicks)
            tick(name);
        env->child<QSpinBox>("spnVolume")->setValue(volume);
        QCOMPARE(env->child<QToolButton>("btnZones")->text(), button);
        // The menu lists the zones in their stored order; the entry keeps the order they were ticked.
        QStringList expected = zones.isEmpty() ? QStringList{QStringLiteral("全部")} : zones;
        QStringList shown = ticked();
        expected.sort();
        shown.sort();
        QCOMPARE(shown, expected);
        saveAt(QTime(9, 30));
        QVERIFY2(env->prompter.shown.isEmpty(), qPrintable(env->prompter.shown.value(0).text));
        const ScheduleFile file(Timetables(env->folder).pathOf(timetable));
        QVERIFY(file.entryAt(QStringLiteral("9:30:00")));
        QCOMPARE(file.routingAt(QStringLiteral("9:30:00")), (EntryRouting{zones, volume}));
    }

    // The list shows what the file holds beside each entry, as the companion and the web console
    // show it: no zones line is every zone ("全部"), no volume line (or one that is no volume)
    // plays at 100.
    void theListShowsEachEntrysZonesAndVolume_data()
    {
        QTest::addColumn<QString>("zonesLine"); // null: none stored
        QTest::addColumn<QString>("volumeLine");
        QTest::addColumn<QString>("zonesShown");
        QTest::addColumn<QString>("volumeShown");
        QTest::newRow("nothing stored") << QString() << QString() << "全部" << "100";
        QTest::newRow("one zone, quieter") << kTeaching << "40" << kTeaching << "40";
        QTest::newRow("two zones in their stored order, silent")
            << kPlayground + u',' + kTeaching << "0" << kPlayground + u',' + kTeaching << "0";
        QTest::newRow("volume only") << QString() << "75" << "全部" << "75";
        QTest::newRow("a damaged volume plays at full volume") << kTeaching << "loud" << kTeaching << "100";
        QTest::newRow("a zone no longer defined is still shown")
            << QStringLiteral("宿舍") << QString() << QStringLiteral("宿舍") << "100";
    }
    void theListShowsEachEntrysZonesAndVolume()
    {
        QFETCH(QString, zonesLine);
        QFETCH(QString, volumeLine);
        QFETCH(QString, zonesShown);
        QFETCH(QString, volumeShown);
        // Another entry without zones first, so that a row reading the wrong entry's lines shows.
        env->storeEntry(QStringLiteral("7:00:00"), "1,0," + a, QStringLiteral("1,1,1,0,,"));
        env->storeEntry(QStringLiteral("8:05:00"), "1,0," + a, QStringLiteral("1,1,1,0,,"));
        if (!zonesLine.isNull())
            QVERIFY(ini::writeString(env->file(), QStringLiteral("TimeZones"), QStringLiteral("8:05:00"), zonesLine));
        if (!volumeLine.isNull())
            QVERIFY(ini::writeString(env->file(), QStringLiteral("TimeVolume"), QStringLiteral("8:05:00"), volumeLine));
        env->tab->loadTimeList();
        QCOMPARE(env->captions(), QStringList({"7:00:00", "8:05:00"}));
        QCOMPARE(env->rowTexts(0).mid(ColZones), QStringList({"全部", "100"}));
        QCOMPARE(env->rowTexts(1).mid(ColZones), QStringList({zonesShown, volumeShown}));
        QCOMPARE(env->list()->headerItem()->text(ColZones), QStringLiteral("分区"));
        QCOMPARE(env->list()->headerItem()->text(ColVolume), QStringLiteral("音量"));
    }

    // A save shows the entry's new zones and volume in its row at once, and the row built from
    // the file at the next load shows the same.
    void aSavedEntrysRowShowsItsZonesAndVolume()
    {
        saveAt(QTime(9, 30));
        QCOMPARE(env->rowTexts(0).mid(ColZones), QStringList({"全部", "100"}));
        tick(kPlayground);
        tick(kTeaching);
        env->child<QSpinBox>("spnVolume")->setValue(35);
        saveAt(QTime(9, 30));
        QVERIFY2(env->prompter.shown.isEmpty(), qPrintable(env->prompter.shown.value(0).text));
        QCOMPARE(env->list()->topLevelItemCount(), 1);
        const QStringList shown{kPlayground + u',' + kTeaching, QStringLiteral("35")};
        QCOMPARE(env->rowTexts(0).mid(ColZones), shown);
        env->tab->loadTimeList();
        QCOMPARE(env->rowTexts(0).mid(ColZones), shown);
    }

    void aZoneRemovedMeanwhileIsRefused()
    {
        tick(kTeaching);
        tick(kPlayground);
        QVERIFY(Zones(env->folder.config()).remove(kPlayground));
        saveAt(QTime(9, 30));
        QVERIFY2(env->prompter.lastIs(Kind::MainInfo, QStringLiteral("没有分区“操场”。")),
                 qPrintable(env->prompter.shown.value(0).text));
        QVERIFY(!ScheduleFile(env->file()).entryAt(QStringLiteral("9:30:00")));
        // The menu still shows it, ticked, so that it can be unticked; then the save goes in.
        Q_EMIT zoneMenu()->aboutToShow();
        QVERIFY(ticked().contains(QStringLiteral("操场（未定义）")));
        tick(kPlayground);
        env->prompter.shown.clear();
        saveAt(QTime(9, 30));
        QVERIFY(env->prompter.shown.isEmpty());
        QCOMPARE(ScheduleFile(env->file()).routingAt(QStringLiteral("9:30:00")),
                 (EntryRouting{{kTeaching}, 100}));
    }
};

QTEST_MAIN(TestScheduleTabZones)
#include "tst_scheduletab_zones.moc"
