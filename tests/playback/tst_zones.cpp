// The outputs a bell can go to and the zones of Config.ini that group them.
#include "playback/core/OutputAddress.h"
#include "playback/core/Zones.h"
#include "storage/ini/IniStore.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace lq;

// Each test function gets a fresh Config.ini in one temporary folder and goes through Zones,
// OutputAddress or zoneOutputs, checking what they return, what error text they leave and, where
// it matters, the bytes stored in the file.
class TestZones : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole test object; only its Config.ini is removed between test functions.
    QTemporaryDir m_dir;
    QString config() const { return m_dir.filePath(QStringLiteral("Config.ini")); }
    // Keeps order and duplicates, so a list built here compares directly with what Zones stores or
    // returns.
    static QList<OutputAddress> outputs(const QStringList& texts)
    {
        QList<OutputAddress> list;
        for (const QString& t : texts)
            list << *OutputAddress::parse(t);
        return list;
    }

private Q_SLOTS:
    // Runs before every test function, so none of them sees zones stored by an earlier one.
    void init() { QFile::remove(config()); }

    // The host, port and stream columns only matter for valid Snapcast rows; invalid rows fill
    // them with blanks that are never read.
    void parseOutput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("snapcast");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("stream");
        QTest::newRow("sink") << "alsa_output.usb-1.analog-stereo" << true << false << "" << 0 << "";
        QTest::newRow("snapcast") << "snapcast:10.0.0.5:1705/bells" << true << true << "10.0.0.5" << 1705
                                  << "bells";
        QTest::newRow("snapcast ipv6")
            << "snapcast:[fd00::1]:1705/bells" << true << true << "[fd00::1]" << 1705 << "bells";
        QTest::newRow("empty") << "" << false << false << "" << 0 << "";
        QTest::newRow("comma splits a zone's list") << "a,b" << false << false << "" << 0 << "";
        QTest::newRow("blank") << "my sink" << false << false << "" << 0 << "";
        QTest::newRow("no stream") << "snapcast:host:1705" << false << false << "" << 0 << "";
        QTest::newRow("empty stream") << "snapcast:host:1705/" << false << false << "" << 0 << "";
        QTest::newRow("no port") << "snapcast:host/bells" << false << false << "" << 0 << "";
        QTest::newRow("port out of range") << "snapcast:host:70000/bells" << false << false << "" << 0 << "";
        QTest::newRow("port not a number") << "snapcast:host:ab/bells" << false << false << "" << 0 << "";
        QTest::newRow("bare ipv6") << "snapcast:fd00::1:1705/bells" << false << false << "" << 0 << "";
    }
    // An error text must be set exactly when parsing fails and stay empty when it succeeds.
    void parseOutput()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QString error;
        const std::optional<OutputAddress> out = OutputAddress::parse(text, &error);
        QCOMPARE(out.has_value(), valid);
        QCOMPARE(error.isEmpty(), valid);
        if (!valid)
            return;
        QFETCH(bool, snapcast);
        QCOMPARE(out->isSnapcast(), snapcast);
        if (snapcast) {
            QTEST(out->host, "host");
            QTEST(out->port, "port");
            QTEST(out->stream, "stream");
        } else {
            QCOMPARE(out->sink, text);
        }
        // What is stored reads back as the same output.
        QCOMPARE(out->toString(), text);
        QCOMPARE(OutputAddress::parse(out->toString()), out);
    }

    // Checks storing, listing order, case-insensitive replacement and removal, all through one
    // Zones object.
    void setListRemove()
    {
        Zones zones(config());
        QVERIFY2(zones.set(QStringLiteral("教学楼"), outputs({"sinkA", "snapcast:h:1705/s"})),
                 qPrintable(zones.error()));
        // The duplicate "sinkB" is collapsed, so the stored line holds it once.
        QVERIFY(zones.set(QStringLiteral("操场"), outputs({"sinkB", "sinkB"})));
        // Stored in its own section, one line per zone, an output once.
        QCOMPARE(ini::readString(config(), QStringLiteral("Zones"), QStringLiteral("操场"), {}),
                 QStringLiteral("sinkB"));
        const QList<Zone> list = zones.list();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].name, QStringLiteral("教学楼"));
        QCOMPARE(list[0].outputs, outputs({"sinkA", "snapcast:h:1705/s"}));
        // Replaced under the name the file reads as the same key.
        QVERIFY(zones.set(QStringLiteral("Gym"), outputs({"sinkC"})));
        QVERIFY(zones.set(QStringLiteral("GYM"), outputs({"sinkD"})));
        // Three, not four: "GYM" replaced "Gym", leaving 教学楼, 操场 and the GYM zone.
        QCOMPARE(zones.list().size(), 3);
        QCOMPARE(zones.find(QStringLiteral("gym")).outputs, outputs({"sinkD"}));
        QVERIFY(zones.remove(QStringLiteral("操场")));
        QVERIFY(!zones.exists(QStringLiteral("操场")));
        // A second removal of the same name fails and names the zone in its error.
        QVERIFY(!zones.remove(QStringLiteral("操场")));
        QVERIFY(zones.error().contains(QStringLiteral("操场")));
        // The all-zones name counts as existing without ever being set.
        QVERIFY(zones.exists(Zones::allZones()));
    }

    // "says" is only a piece the error must contain, not the whole message.
    void refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QString>("says");
        QTest::newRow("every output") << QStringLiteral("全部") << QStringList{"a"} << QStringLiteral("全部");
        QTest::newRow("empty name") << "" << QStringList{"a"} << "empty";
        QTest::newRow("comment") << ";x" << QStringList{"a"} << "comment";
        QTest::newRow("section header") << "[x" << QStringList{"a"} << "section";
        QTest::newRow("equals") << "a=b" << QStringList{"a"} << "=";
        QTest::newRow("comma") << "a,b" << QStringList{"a"} << "comma";
        QTest::newRow("blank at the end") << "a " << QStringList{"a"} << "blank";
        QTest::newRow("no outputs") << "a" << QStringList{} << "at least one output";
    }
    // A refused set must leave nothing behind, so list() stays empty.
    void refused()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, outputs);
        QFETCH(QString, says);
        Zones zones(config());
        QVERIFY(!zones.set(name, TestZones::outputs(outputs)));
        QVERIFY2(zones.error().contains(says), qPrintable(zones.error()));
        QVERIFY(zones.list().isEmpty());
    }

    // Four lines are written straight into the Zones section; list() must keep only valid ones and
    // report each rejected line in problems.
    void badLinesLeftOut()
    {
        // Lines written by hand: none of them may reach a bell.
        ini::writeString(config(), QStringLiteral("Zones"), QStringLiteral("empty"), QStringLiteral(","));
        ini::writeString(config(), QStringLiteral("Zones"), QStringLiteral("bad"),
                         QStringLiteral("snapcast:x/y"));
        ini::writeString(config(), QStringLiteral("Zones"), QStringLiteral("全部"), QStringLiteral("s"));
        // "s1, s2" is split at the comma with the blank dropped, giving s1 and s2.
        ini::writeString(config(), QStringLiteral("Zones"), QStringLiteral("good"), QStringLiteral("s1, s2"));
        QStringList problems;
        const QList<Zone> list = Zones(config()).list(&problems);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].outputs, outputs({"s1", "s2"}));
        QCOMPARE(problems.size(), 3);
        // The first problem belongs to the "empty" line, whose lone comma yields no outputs.
        QVERIFY(problems[0].contains(QStringLiteral("no outputs")));
    }

    // Zones here are A = s1, s2 and B = s2, s3. For "B", "a": B gives s2, s3; A, matched
    // case-insensitively, adds only s1, since s2 is already there.
    void outputsOfZones_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("all by default") << QStringList{} << QStringList{"s1", "s2", "s3"} << "";
        QTest::newRow("all by name") << QStringList{"全部"} << QStringList{"s1", "s2", "s3"} << "";
        QTest::newRow("one zone") << QStringList{"A"} << QStringList{"s1", "s2"} << "";
        QTest::newRow("shared output once") << QStringList{"B", "a"} << QStringList{"s2", "s3", "s1"} << "";
        QTest::newRow("unknown skipped") << QStringList{"B", "X"} << QStringList{"s2", "s3"} << "no zone X";
        // When no asked name is known, every output rings and the error says so.
        QTest::newRow("none known rings everywhere")
            << QStringList{"X"} << QStringList{"s1", "s2", "s3"} << "no zone X, rung in 全部";
    }
    void outputsOfZones()
    {
        QFETCH(QStringList, names);
        Zones zones(config());
        QVERIFY(zones.set(QStringLiteral("A"), outputs({"s1", "s2"})));
        QVERIFY(zones.set(QStringLiteral("B"), outputs({"s2", "s3"})));
        // The preset text proves zoneOutputs overwrites the error, clearing it when every name is
        // known.
        QString error = QStringLiteral("stale");
        QTEST(zoneOutputs(config(), names, &error), "expected");
        QTEST(error, "error");
    }

    // With no zones stored at all, the output list is empty even for the all-zones case, and an
    // unknown name is still reported.
    void noZonesIsTheSingleOutput()
    {
        QString error;
        QCOMPARE(zoneOutputs(config(), {}, &error), QStringList());
        QVERIFY(error.isEmpty());
        QCOMPARE(zoneOutputs(config(), {QStringLiteral("X")}, &error), QStringList());
        QCOMPARE(error, QStringLiteral("no zone X, rung in 全部"));
    }
};

QTEST_GUILESS_MAIN(TestZones)
#include "tst_zones.moc"
