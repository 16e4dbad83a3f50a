// Sound output health: the problems and warnings for each state of the sound server, the
// monitor reading its source off the GUI thread (at start, on change events, before a bell),
// the journal lines, and libpulse against a server that is not there.
#include "health/core/HealthRecorder.h"
#include "health/core/SoundMonitor.h"
#include "health/pulse/PulseSoundSource.h"
#include "journal/core/Journal.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHealthSources.h"
#include "tests/support/FakeJournalWriter.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace lq;
using namespace lq::health;


namespace {
// A sink with the given name, its upper-cased name as the second field, the mute flag and the
// volume percent.
SinkInfo sink(const QString& name, int volume, bool muted = false)
{
    return SinkInfo{name, name.toUpper(), muted, volume};
}
} // namespace

// Runs the judging functions on built states, and runs SoundMonitor against FakeSoundSource, whose
// set() fixes the next reading and whose fireChange() plays a server event.
class TestHealthSound : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void problemsForEachState_data();
    void problemsForEachState();
    void outputDeviceFallsBack_data();
    void outputDeviceFallsBack();
    void monitorFollowsEventsOffTheGuiThread();
    void zoneSinksGoneAreWarned_data();
    void zoneSinksGoneAreWarned();
    void journalSaysChangesOnly();
    void startLineCarriesProblems();
    void pulseWithoutServerSaysSoQuickly();
};

void TestHealthSound::problemsForEachState_data()
{
    QTest::addColumn<SoundState>("state");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("critical");
    // A default SoundState has no server. In this table only this row and the no-sinks row are
    // critical.
    QTest::newRow("no server") << SoundState{} << "" << QStringList{"no sound server"} << "无声音服务" << true;
    QTest::newRow("fine") << test::soundWith("a", {sink("a", 80)}) << "" << QStringList{} << "" << false;
    QTest::newRow("muted") << test::soundWith("a", {sink("a", 80, true)}) << "" << QStringList{"muted"}
                           << "输出已静音" << false;
    // 5 % gives a volume problem and 10 % gives none; the limit lies between them.
    QTest::newRow("volume 5 %") << test::soundWith("a", {sink("a", 5)}) << "" << QStringList{"volume 5 %"}
                                << "音量 5 %" << false;
    QTest::newRow("volume 10 % is enough") << test::soundWith("a", {sink("a", 10)}) << "" << QStringList{} << ""
                                           << false;
    // The server answers but lists no sinks and no default.
    QTest::newRow("no sinks") << test::soundWith("", {}) << "" << QStringList{"no output"} << "无声音输出" << true;
    // The chosen output is judged, not the default.
    QTest::newRow("chosen muted, default fine")
        << test::soundWith("a", {sink("a", 80), sink("b", 80, true)}) << "b" << QStringList{"muted"} << "输出已静音"
        << false;
    QTest::newRow("chosen fine, default muted")
        << test::soundWith("a", {sink("a", 80, true), sink("b", 80)}) << "b" << QStringList{} << "" << false;
    QTest::newRow("chosen gone: default plays")
        << test::soundWith("a", {sink("a", 80)}) << "hdmi"
        << QStringList{"chosen output hdmi missing, default used"} << "所选输出不在，用默认输出" << false;
    // Both problems are listed, the missing choice first, yet the warning shows the volume, so a
    // quiet default outranks the missing choice.
    QTest::newRow("chosen gone, default quiet")
        << test::soundWith("a", {sink("a", 3)}) << "hdmi"
        << QStringList{"chosen output hdmi missing, default used", "volume 3 %"} << "音量 3 %" << false;
}

void TestHealthSound::problemsForEachState()
{
    QFETCH(SoundState, state);
    QFETCH(QString, chosen);
    QFETCH(QStringList, problems);
    // All three come from one state; soundCritical takes no chosen sink, so choice never makes a
    // case critical.
    QCOMPARE(soundProblems(state, chosen), problems);
    QFETCH(QString, warning);
    QCOMPARE(soundWarning(state, chosen), warning);
    QFETCH(bool, critical);
    QCOMPARE(soundCritical(state), critical);
}

void TestHealthSound::outputDeviceFallsBack_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("device");
    // With a known state, a chosen sink that is present is returned, and an empty or missing one
    // gives empty, meaning the default. With nullptr (no reading yet), the chosen name passes
    // through unchecked.
    QTest::newRow("default") << true << "" << "";
    QTest::newRow("chosen there") << true << "b" << "b";
    QTest::newRow("chosen gone") << true << "hdmi" << "";
    QTest::newRow("nothing known yet") << false << "hdmi" << "hdmi";
}

void TestHealthSound::outputDeviceFallsBack()
{
    QFETCH(bool, known);
    QFETCH(QString, chosen);
    QFETCH(QString, device);
    const SoundState s = test::soundWith("a", {sink("a", 80), sink("b", 80)});
    QCOMPARE(outputDevice(known ? &s : nullptr, chosen), device);
}

void TestHealthSound::monitorFollowsEventsOffTheGuiThread()
{
    test::FakeSoundSource source;
    source.set(test::soundWith("a", {sink("a", 80)}));
    SoundMonitor monitor(source);
    QSignalSpy changed(&monitor, &SoundMonitor::stateChanged);
    monitor.start();
    // start() makes its first reading off this thread, so the test waits for the signal.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    QCOMPARE(monitor.warning(), QString());

    // Muted elsewhere: the server's event brings a new reading.
    source.set(test::soundWith("a", {sink("a", 80, true)}));
    source.fireChange(); // from the test's thread, as libpulse calls from its own
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
    QCOMPARE(monitor.warning(), QStringLiteral("输出已静音"));

    // A burst of events (a slider dragged) costs one reading.
    const int before = source.reads;
    for (int i = 0; i < 20; ++i)
        source.fireChange();
    // Twenty events arriving while a read is under way merge into one more read. The later wait
    // shows that no second read trails behind.
    QTRY_VERIFY_WITH_TIMEOUT(source.reads == before + 1 && !monitor.isChecking(), 5000);
    QTest::qWait(300);
    QCOMPARE(int(source.reads), before + 1);

    // Choosing another output judges that one.
    source.set(test::soundWith("a", {sink("a", 80, true), sink("b", 50)}));
    monitor.checkNow();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, 5000);
    // Choosing a sink judges the last reading again at once, without a new read: the count is 4
    // with no wait, and b at 50 % unmuted is fine.
    monitor.setChosenSink("b");
    QCOMPARE(changed.count(), 4);
    QCOMPARE(monitor.warning(), QString());
}

void TestHealthSound::zoneSinksGoneAreWarned_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("muted");     // the bells' own output
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("zoneProblems");
    // The default sink a plus both zone sinks.
    const QStringList both{"a", "lqhall", "lqyard"};
    QTest::newRow("all there") << true << false << both << "" << QStringList{};
    QTest::newRow("one gone") << true << false << QStringList{"a", "lqhall"} << "分区输出不在：lqyard"
                              << QStringList{"zone output lqyard missing (操场)"};
    QTest::newRow("both gone") << true << false << QStringList{"a"} << "分区输出不在：lqhall、lqyard"
                               << QStringList{"zone output lqhall missing (教学楼)",
                                              "zone output lqyard missing (操场)"};
    // The own output's mute takes the single warning, while both zone problems still appear in
    // problems().
    QTest::newRow("own output muted first") << true << true << QStringList{"a"} << "输出已静音"
                                            << QStringList{"zone output lqhall missing (教学楼)",
                                                           "zone output lqyard missing (操场)"};
    // Without a server, zone sinks are not reported missing; the no-server problem covers them.
    QTest::newRow("no server: said once") << false << false << QStringList{} << "无声音服务" << QStringList{};
}

void TestHealthSound::zoneSinksGoneAreWarned()
{
    QFETCH(bool, server);
    QFETCH(bool, muted);
    QFETCH(QStringList, listed);
    QFETCH(QString, warning);
    QFETCH(QStringList, zoneProblems);
    test::FakeSoundSource source;
    SoundState state;
    state.server = server;
    state.defaultSink = QStringLiteral("a");
    for (const QString& name : listed)
        state.sinks << sink(name, 80, muted && name == u"a");
    source.set(state);
    SoundMonitor monitor(source);
    QSignalSpy changed(&monitor, &SoundMonitor::stateChanged);
    monitor.start();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    // Maps each sink name to its zone names. Setting them judges again at once, so the second
    // signal needs no wait.
    monitor.setZoneSinks({{QStringLiteral("lqhall"), {QStringLiteral("教学楼")}},
                          {QStringLiteral("lqyard"), {QStringLiteral("操场")}}});
    QCOMPARE(changed.count(), 2); // the panels look again
    QCOMPARE(monitor.warning(), warning);
    QStringList got = monitor.problems();
    // Keeps only the zone problems, so the own output's problems do not disturb the comparison.
    got.removeIf([](const QString& p) { return !p.startsWith(QStringLiteral("zone output")); });
    QCOMPARE(got, zoneProblems);
}

void TestHealthSound::journalSaysChangesOnly()
{
    // The lines are shared, so the test sees what the writer received.
    auto lines = std::make_shared<test::FakeJournalWriter::Lines>();
    journal::Journal log(std::make_unique<test::FakeJournalWriter>(lines));
    test::FakeClock clock;
    test::FakeSoundSource source;
    source.set(test::soundWith("a", {sink("a", 80)}));
    SoundMonitor monitor(source);
    HealthRecorder recorder(log, clock);
    // The recorder watches before start(), so it sees the first reading too.
    recorder.watch(monitor);
    QSignalSpy changed(&monitor, &SoundMonitor::stateChanged);
    monitor.start();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    source.set(test::soundWith("a", {sink("a", 70)})); // quieter, still fine: no line
    monitor.checkNow();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
    source.set(test::soundWith("a", {sink("a", 5)}));
    monitor.checkNow();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, 5000);
    source.set(SoundState{});
    monitor.checkNow();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 4, 5000);
    source.set(test::soundWith("a", {sink("a", 60)}));
    monitor.checkNow();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 5, 5000);
    // flush() pushes out the buffered lines before they are read.
    QVERIFY(log.flush());
    QStringList got;
    for (const QString& l : lines->snapshot())
        got << journal::parseLine(l)->event + u' ' + journal::parseLine(l)->note;
    // Lines are written only when the problems change. The first fine reading and the drop from 80
    // to 70 write nothing; then come the low volume, the lost server and the recovery as ok.
    QCOMPARE(got, (QStringList{"sound volume 5 %", "sound no sound server", "sound ok"}));
}

void TestHealthSound::startLineCarriesProblems()
{
    // startNote adds the problems after "; " and adds nothing when there are none.
    QCOMPARE(startNote("铃泉 2.0", {}), QStringLiteral("铃泉 2.0"));
    QCOMPARE(startNote("铃泉 2.0", {"muted"}), QStringLiteral("铃泉 2.0; muted"));
    QCOMPARE(startNote("lingquanctl run", soundProblems(SoundState{})), QStringLiteral("lingquanctl run; no sound server"));
}

void TestHealthSound::pulseWithoutServerSaysSoQuickly()
{
    // The test environment points PULSE_SERVER at a socket that does not exist.
    QVERIFY(qEnvironmentVariable("PULSE_SERVER").contains(u"nonexistent"));
    PulseSoundSource source(1500);
    QElapsedTimer t;
    t.start();
    const SoundState s = source.read();
    QVERIFY(!s.server);
    QVERIFY(s.sinks.isEmpty());
    // Returning below the timeout shows the read failed fast rather than waiting the timeout out.
    QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
    // Watching a server that is not there neither blocks nor calls back.
    bool called = false;
    source.watch([&called] { called = true; });
    // 100 ms is long enough for a stray callback to show.
    QTest::qWait(100);
    QVERIFY(!called);
}

QTEST_GUILESS_MAIN(TestHealthSound)
#include "tst_health_sound.moc"
