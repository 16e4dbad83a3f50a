// The zones and volume of schedule entries, beside their two lines: kept with the entry when
// it is saved by a program that does not know them, moved with it, gone with it.
#include "schedule/core/EntryRouting.h"
#include "schedule/core/ScheduleFile.h"
#include "storage/ini/IniStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lq;

namespace {

// Constants shared by every test; kRouting carries zones A and B with volume 40, unlike
// EntryRouting{}, so any comparison shows whether the routing was kept or lost.
const QString kKey = QStringLiteral("8:00:00");
const TimeValue kValue{QStringLiteral("1,0,1")};
const TimeParams kParams = TimeParams::parse(QStringLiteral("1,1,1,0,,"));
const EntryRouting kRouting{{QStringLiteral("A"), QStringLiteral("B")}, 40};

} // namespace

class TestSchedulerRouting : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves every test in this object, so init deletes the file before each
    // test to keep entries from an earlier test out.
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("TimeMusicList.ini")); }
    // Reads the keys of a section straight from the file rather than through ScheduleFile, so the
    // checks see what is actually on disk.
    QStringList keysOf(const QString& section) const { return ini::readSection(path(), section); }

private Q_SLOTS:
    void init() { QFile::remove(path()); }

    void savedBesideTheEntry()
    {
        ScheduleFile file(path());
        QVERIFY(file.save(kKey, kValue, kParams, kRouting));
        QCOMPARE(file.routingAt(kKey), kRouting);
        // Zones sit in their own TimeZones section under the entry's key, joined by commas: {"A",
        // "B"} is stored as "A,B".
        QCOMPARE(ini::readString(path(), QStringLiteral("TimeZones"), kKey, {}), QStringLiteral("A,B"));
        // A save that does not speak of them keeps them.
        QVERIFY(file.save(kKey, kValue, TimeParams::parse(QStringLiteral("2,1,1,0,,"))));
        QCOMPARE(file.routingAt(kKey), kRouting);
        // The defaults leave no lines behind: a file that uses none reads as before.
        QVERIFY(file.save(kKey, kValue, kParams, EntryRouting{}));
        QVERIFY(keysOf(QStringLiteral("TimeZones")).isEmpty());
        QVERIFY(keysOf(QStringLiteral("TimeVolume")).isEmpty());
        QCOMPARE(file.routingAt(kKey), EntryRouting{});
    }

    void movedWithTheEntry()
    {
        ScheduleFile file(path());
        QVERIFY(file.save(kKey, kValue, kParams, kRouting));
        // saveMoved is given no routing, yet the routing must move from 8:00:00 to 9:00:00.
        QVERIFY(file.saveMoved(kKey, QStringLiteral("9:00:00"), kValue, kParams));
        QCOMPARE(file.routingAt(QStringLiteral("9:00:00")), kRouting);
        QCOMPARE(file.routingAt(kKey), EntryRouting{});
        // Every section ScheduleFile names, the routing ones included, must end up holding only
        // the moved key.
        for (const QString& section : ScheduleFile::sections())
            QCOMPARE(keysOf(section), QStringList{QStringLiteral("9:00:00")});
    }

    void goneWithTheEntry_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("remove") << "remove";
        QTest::newRow("remove existing") << "existing";
        QTest::newRow("remove if unchanged") << "unchanged";
        QTest::newRow("clear") << "clear";
    }
    void goneWithTheEntry()
    {
        QFETCH(QString, how);
        ScheduleFile file(path());
        QVERIFY(file.save(kKey, kValue, kParams, kRouting));
        // A second entry with the same routing shows that removing one key leaves the other's
        // routing alone; only clear takes it too.
        QVERIFY(file.save(QStringLiteral("9:00:00"), kValue, kParams, kRouting));
        if (how == u"remove")
            QVERIFY(file.remove(kKey));
        else if (how == u"existing")
            QCOMPARE(file.removeExisting(kKey), ScheduleFile::Toggle::Done);
        else if (how == u"unchanged")
            QVERIFY(file.removeIfUnchanged(kKey, kValue.raw));
        else
            QVERIFY(file.clear());
        // Saved anew at that time, the entry does not inherit what the removed one had.
        QVERIFY(file.save(kKey, kValue, kParams));
        QCOMPARE(file.routingAt(kKey), EntryRouting{});
        QCOMPARE(file.routingAt(QStringLiteral("9:00:00")), how == u"clear" ? EntryRouting{} : kRouting);
    }

    void storedVolumeRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("volume");
        QTest::addColumn<bool>("ok");
        // Empty text reads as 100 with ok true; 150, -5 and non-numbers also give 100 but with ok
        // false, so a caller can tell a missing volume from a bad one.
        QTest::newRow("none") << "" << 100 << true;
        QTest::newRow("silent") << "0" << 0 << true;
        QTest::newRow("half") << "50" << 50 << true;
        QTest::newRow("too loud") << "150" << 100 << false;
        QTest::newRow("negative") << "-5" << 100 << false;
        QTest::newRow("not a number") << "loud" << 100 << false;
    }
    void storedVolumeRead()
    {
        QFETCH(QString, text);
        bool ok = false;
        QTEST(EntryRouting::parseVolume(text, &ok), "volume");
        QTEST(ok, "ok");
    }
};

QTEST_GUILESS_MAIN(TestSchedulerRouting)
#include "tst_scheduler_routing.moc"
