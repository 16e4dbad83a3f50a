// lingquanctl status on the zones' sinks: each sink a zone rings in that the sound server no
// longer lists is a warning of its own, said in the status's lines and its metrics, read from
// Config.ini's zones and a fake sound server.
#include "health/core/Status.h"
#include "health/core/StatusProbe.h"
#include "playback/core/Zones.h"
#include "storage/files/ProgramFolder.h"
#include "system/core/InstanceGuard.h"
#include "tests/support/Exposition.h"
#include "tests/support/FakeHealthSources.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lq;
using namespace lq::health;
using lq::test::Exposition;

namespace {

const QDateTime kNow(QDate(2024, 5, 6), QTime(10, 0));

SinkInfo loud(const QString& name)
{
    return SinkInfo{name, name, false, 80};
}

} // namespace

class TestHealthZoneOutputs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void missingZoneSinksWarn_data();
    void missingZoneSinksWarn();
};

void TestHealthZoneOutputs::missingZoneSinksWarn_data()
{
    QTest::addColumn<QStringList>("zones");  // NAME=OUTPUTS, stored in this order
    QTest::addColumn<QStringList>("listed"); // the sinks the sound server lists; none: no server
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("reasons"); // every reason the verdict gives
    QTest::addColumn<QString>("line");        // the zone outputs' line; empty: none
    QTest::addColumn<QStringList>("present"); // SINK=0|1 of lingquan_zone_output_present

    const QString snap = QStringLiteral("snapcast:127.0.0.1:1/bells");
    QTest::newRow("every sink listed")
        << QStringList{"教学楼=lqhall", "操场=lqyard"} << QStringList{"lqhall", "lqyard"} << 0
        << QStringList{} << "zone outputs: lqhall ok; lqyard ok" << QStringList{"lqhall=1", "lqyard=1"};
    QTest::newRow("one gone, the other rings on")
        << QStringList{"教学楼=lqhall", "操场=lqyard"} << QStringList{"lqhall"} << 1
        << QStringList{"zone output lqyard missing (操场)"}
        << "zone outputs: lqhall ok; lqyard missing (操场)" << QStringList{"lqhall=1", "lqyard=0"};
    QTest::newRow("a sink in two zones is named once, with both")
        << QStringList{"教学楼=lqhall,lqyard", "操场=lqyard"} << QStringList{"lqhall"} << 1
        << QStringList{"zone output lqyard missing (教学楼, 操场)"}
        << "zone outputs: lqhall ok; lqyard missing (教学楼, 操场)" << QStringList{"lqhall=1", "lqyard=0"};
    QTest::newRow("each gone sink a warning of its own")
        << QStringList{"教学楼=lqhall", "操场=lqyard"} << QStringList{"other"} << 1
        << QStringList{"zone output lqhall missing (教学楼)", "zone output lqyard missing (操场)"}
        << "zone outputs: lqhall missing (教学楼); lqyard missing (操场)"
        << QStringList{"lqhall=0", "lqyard=0"};
    // A Snapcast output is no sink of the sound server: the Snapcast checks speak for it.
    QTest::newRow("a Snapcast output is not a sink")
        << QStringList{"操场=lqyard," + snap} << QStringList{"lqyard"} << 0 << QStringList{}
        << "zone outputs: lqyard ok" << QStringList{"lqyard=1"};
    // Without a sound server nothing is listed: that is said once, not once per sink.
    QTest::newRow("no sound server") << QStringList{"教学楼=lqhall"} << QStringList{} << 2
                                     << QStringList{"no sound server"}
                                     << "zone outputs: unknown (no sound server)" << QStringList{};
    QTest::newRow("no zones") << QStringList{} << QStringList{"lqhall"} << 0 << QStringList{} << QString()
                              << QStringList{};
}

void TestHealthZoneOutputs::missingZoneSinksWarn()
{
    QFETCH(QStringList, zones);
    QFETCH(QStringList, listed);
    QFETCH(int, level);
    QFETCH(QStringList, reasons);
    QFETCH(QString, line);
    QFETCH(QStringList, present);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ProgramFolder folder(dir.path());
    for (const QString& zone : zones) {
        QList<OutputAddress> outputs;
        for (const QString& text : zone.section(u'=', 1).split(u','))
            outputs << *OutputAddress::parse(text);
        Zones stored(folder.config());
        QVERIFY2(stored.set(zone.section(u'=', 0, 0), outputs), qPrintable(stored.error()));
    }
    test::FakeSoundSource sound;
    if (!listed.isEmpty()) {
        QList<SinkInfo> sinks;
        for (const QString& name : listed)
            sinks << loud(name);
        sound.set(test::soundWith(listed.first(), sinks));
    }
    // A ringer runs (this process holds the lock), so the verdict is the sound's alone.
    LockFileInstanceGuard guard(QStringLiteral("CHIMELMP3play"), dir.path());
    QVERIFY(guard.tryAcquire());
    StatusSources sources;
    sources.lockFilePath = guard.lockFilePath();
    sources.sound = &sound;

    const StatusInput in = gatherStatus(folder, kNow, sources);
    const StatusReport r = evaluateStatus(in);
    QCOMPARE(r.reasons, reasons);
    QCOMPARE(int(r.level), level);
    QStringList zoneLines;
    for (const QString& l : r.lines)
        if (l.startsWith(QStringLiteral("zone outputs:")))
            zoneLines << l;
    QCOMPARE(zoneLines, line.isEmpty() ? QStringList{} : QStringList{line});

    const Exposition e = Exposition::parse(metricsText(in, r));
    QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
    QCOMPARE(e.samples.value(QStringLiteral("lingquan_status"), -1), double(level));
    QStringList shown;
    for (auto it = e.samples.cbegin(); it != e.samples.cend(); ++it) {
        static const QString prefix = QStringLiteral("lingquan_zone_output_present{output=\"");
        if (it.key().startsWith(prefix))
            shown << it.key().mid(prefix.size()).chopped(2) + u'=' + QString::number(it.value());
    }
    QCOMPARE(shown, present);
}

QTEST_GUILESS_MAIN(TestHealthZoneOutputs)
#include "tst_health_zone_outputs.moc"
