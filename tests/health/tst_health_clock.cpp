// Clock health: the warnings and summaries for each state of the sources, the step watch, the
// monitor reading its sources off the GUI thread, and the journal lines of steps and changes.
#include "health/core/ClockMonitor.h"
#include "health/core/ClockSources.h"
#include "health/core/HealthRecorder.h"
#include "journal/core/Journal.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHealthSources.h"
#include "tests/support/FakeJournalWriter.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace lq;
using namespace lq::health;

// Registering these optional types lets QTest keep them in data columns and lets QFETCH read them
// back.
Q_DECLARE_METATYPE(std::optional<KernelClock>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<double>)

class TestHealthClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void warningForEachState_data();
    void warningForEachState();
    void stepWatch_data();
    void stepWatch();
    void stepText_data();
    void stepText();
    void kernelReadIsReadOnlyAndAnswers();
    void monitorReadsOffTheGuiThread();
    void monitorJournalsStepsAndChanges();
};

void TestHealthClock::warningForEachState_data()
{
    QTest::addColumn<std::optional<KernelClock>>("kernel");
    QTest::addColumn<std::optional<bool>>("ntp");
    QTest::addColumn<std::optional<double>>("offset");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("summary");
    // The first field is the synchronised flag. The second field, in microseconds, is what the
    // summary reports as the error: 4000 gives "error 0.004 s" and 1500000 gives "error 1.500 s".
    const KernelClock synced{true, 4000, 100000};
    const KernelClock unsynced{false, 16000000, 16000000};
    const KernelClock badError{true, 1500000, 2000000};
    QTest::newRow("nothing known") << std::optional<KernelClock>() << std::optional<bool>() << std::optional<double>()
                                   << "" << "unknown";
    QTest::newRow("kernel synchronised") << std::optional(synced) << std::optional<bool>() << std::optional<double>()
                                         << "" << "synchronised, error 0.004 s";
    QTest::newRow("kernel unsynchronised") << std::optional(unsynced) << std::optional<bool>()
                                           << std::optional<double>() << "时钟未同步" << "unsynchronised";
    // An NTP answer of false outranks a kernel that reports synchronised, so this row gives the
    // same warning and summary as the unsynchronised kernel.
    QTest::newRow("timedated says no") << std::optional(synced) << std::optional(false) << std::optional<double>()
                                       << "时钟未同步" << "unsynchronised";
    // With no kernel reading, a yes from the NTP source alone is enough for "synchronised", but
    // with no error figure.
    QTest::newRow("timedated alone yes") << std::optional<KernelClock>() << std::optional(true)
                                         << std::optional<double>() << "" << "synchronised";
    // An error estimate over a second is warned of with a sign and one decimal, while the summary
    // keeps three decimals.
    QTest::newRow("error estimate over a second")
        << std::optional(badError) << std::optional<bool>() << std::optional<double>() << "时钟偏差 +1.5 秒"
        << "synchronised, error 1.500 s";
    // -2.25 rounds to -2.3 in the warning. Once an offset is known, the summary shows it in place
    // of the error.
    QTest::newRow("server offset behind") << std::optional(synced) << std::optional<bool>() << std::optional(-2.25)
                                          << "时钟偏差 -2.3 秒" << "synchronised, offset -2.250 s";
    // An offset under a second, here 0.3, is summarised but not warned of.
    QTest::newRow("small offset") << std::optional(synced) << std::optional<bool>() << std::optional(0.3) << ""
                                  << "synchronised, offset +0.300 s";
    // With an offset over a second, the warning given is the offset's, even though the kernel is
    // unsynchronised.
    QTest::newRow("unsynchronised with an offset over a second")
        << std::optional(unsynced) << std::optional<bool>() << std::optional(15.0) << "时钟偏差 +15.0 秒"
        << "unsynchronised, offset +15.000 s";
}

void TestHealthClock::warningForEachState()
{
    QFETCH(std::optional<KernelClock>, kernel);
    QFETCH(std::optional<bool>, ntp);
    QFETCH(std::optional<double>, offset);
    test::FakeKernelClockSource k;
    k.set(kernel);
    test::FakeNtpSyncSource n;
    // The fake's answer encodes three cases: 1 for yes, 0 for no, and -1 for no answer, which
    // matches an empty optional.
    n.answer = ntp ? (*ntp ? 1 : 0) : -1;
    // A local source that returns whatever the row sets, so an empty offset reaches probeClock as
    // a source with no reading.
    struct FixedOffset : OffsetSource
    {
        std::optional<double> value;
        std::optional<double> offset() override { return value; }
    } o;
    o.value = offset;
    // probeClock folds the three sources into one state, and both the warning and the summary are
    // derived from that state alone.
    const ClockState state = probeClock(&k, &n, &o);
    QFETCH(QString, warning);
    QCOMPARE(clockWarning(state), warning);
    QFETCH(QString, summary);
    QCOMPARE(clockSummary(state), summary);
}

void TestHealthClock::stepWatch_data()
{
    QTest::addColumn<QList<qint64>>("wall");
    QTest::addColumn<QList<qint64>>("steady");
    QTest::addColumn<QList<qint64>>("steps");
    // A step is how much more the wall clock advanced than the steady clock since the previous
    // sample. The last pair here is 1001 against 1000, a 1 ms difference, far below the threshold.
    QTest::newRow("steady seconds") << QList<qint64>{0, 1000, 2000, 3001} << QList<qint64>{0, 1000, 2000, 3000}
                                    << QList<qint64>{};
    // From the second to the third sample, the wall clock moves 3000 ms while the steady clock
    // moves 1000 ms, so the step is 3000 − 1000 = 2000.
    QTest::newRow("forward 2 s") << QList<qint64>{0, 1000, 4000} << QList<qint64>{0, 1000, 2000}
                                 << QList<qint64>{2000};
    // The wall clock stands still while the steady clock moves 1000 ms, giving 0 − 1000 = -1000.
    QTest::newRow("back 1 s") << QList<qint64>{0, 1000, 1000} << QList<qint64>{0, 1000, 2000}
                              << QList<qint64>{-1000};
    // 1500 − 1000 = 500 is not a step but 501 is, so a difference of exactly 500 ms does not
    // count.
    QTest::newRow("just under the threshold") << QList<qint64>{0, 1500} << QList<qint64>{0, 1000}
                                              << QList<qint64>{};
    QTest::newRow("just over the threshold") << QList<qint64>{0, 1501} << QList<qint64>{0, 1000}
                                             << QList<qint64>{501};
    // A time daemon slewing 0.4 s over many samples is no step.
    QTest::newRow("slew adds up, no step") << QList<qint64>{0, 1100, 2200, 3300, 4400}
                                           << QList<qint64>{0, 1000, 2000, 3000, 4000} << QList<qint64>{};
    // Suspended for an hour: both clocks ran on.
    QTest::newRow("suspend") << QList<qint64>{0, 3600000} << QList<qint64>{0, 3600000} << QList<qint64>{};
}

void TestHealthClock::stepWatch()
{
    QFETCH(QList<qint64>, wall);
    QFETCH(QList<qint64>, steady);
    ClockStepWatch watch;
    QList<qint64> found;
    // The first sample has nothing before it to compare with, and no row expects a step from it.
    for (int i = 0; i < wall.size(); ++i) {
        // sample returns an empty optional when there is no step, and the signed difference in ms
        // when there is one.
        if (const auto s = watch.sample(wall[i], steady[i]))
            found << *s;
    }
    QFETCH(QList<qint64>, steps);
    QCOMPARE(found, steps);
}

void TestHealthClock::stepText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // The text has a sign, three decimals in seconds, and a direction word taken from the sign.
    QTest::newRow("forward") << qint64(2300) << "+2.300 s (forward)";
    QTest::newRow("backward") << qint64(-1000) << "-1.000 s (backward)";
}

void TestHealthClock::stepText()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(health::stepText(ms), text);
}

void TestHealthClock::kernelReadIsReadOnlyAndAnswers()
{
    // adjtimex with no mode bits is allowed to anyone; it must answer on this machine.
    AdjtimexClockSource source;
    const std::optional<KernelClock> k = source.read();
    // Only the success of the read and a non-negative error bound are checked, since the values
    // depend on the machine.
    QVERIFY(k.has_value());
    QVERIFY(k->maxErrorUs >= 0);
    QVERIFY(steadyMsecs() > 0);
}

void TestHealthClock::monitorReadsOffTheGuiThread()
{
    test::FakeKernelClockSource kernel;
    kernel.set(KernelClock{false, 0, 0});
    QThread* probeThread = nullptr;
    // The monitor takes a probe, a wall-clock reader and a steady-clock reader. Both clocks are
    // fixed at 0 here, so no step can arise.
    ClockMonitor monitor(
        [&] {
            // The thread is recorded so the test can tell where the probe ran.
            probeThread = QThread::currentThread();
            return probeClock(&kernel, nullptr, nullptr);
        },
        [] { return qint64(0); }, [] { return qint64(0); });
    QSignalSpy changed(&monitor, &ClockMonitor::stateChanged);
    monitor.start();
    // The first reading after start counts as a change and emits stateChanged once.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    QVERIFY(probeThread && probeThread != QThread::currentThread());
    QCOMPARE(monitor.state().synchronised(), std::optional<bool>(false));
    // The same reading again: no news.
    monitor.checkNow();
    // Waiting for isChecking to clear makes sure the second probe has finished, so the unchanged
    // count below is not just a probe still in flight.
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.isChecking(), 5000);
    QCOMPARE(changed.count(), 1);
    kernel.set(KernelClock{true, 1000, 2000});
    monitor.checkNow();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
    // A synchronised kernel reporting a 1000 µs error gives no warning.
    QCOMPARE(clockWarning(monitor.state()), QString());
}

void TestHealthClock::monitorJournalsStepsAndChanges()
{
    auto lines = std::make_shared<test::FakeJournalWriter::Lines>();
    journal::Journal log(std::make_unique<test::FakeJournalWriter>(lines));
    test::FakeClock clock(QDateTime(QDate(2024, 5, 6), QTime(8, 0)));
    test::FakeKernelClockSource kernel;
    kernel.set(KernelClock{false, 0, 0});
    qint64 steady = 1000000;
    qint64 wall = clock.now().toMSecsSinceEpoch();
    // Both readers capture wall and steady by reference, so changing these locals moves the clocks
    // the monitor sees.
    ClockMonitor monitor([&] { return probeClock(&kernel, nullptr, nullptr); }, [&] { return wall; },
                         [&] { return steady; });
    HealthRecorder recorder(log, clock);
    // The recorder journals the monitor's state changes and steps.
    recorder.watch(monitor);
    QSignalSpy stepped(&monitor, &ClockMonitor::stepped);
    monitor.start();
    // The first reading, unsynchronised, gives the journal's first line.
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasState(), 5000);

    // Ticks a second apart, then the wall clock set 3 s ahead between two ticks.
    monitor.onTick();
    wall += 1000;
    steady += 1000;
    monitor.onTick();
    QCOMPARE(stepped.count(), 0);
    kernel.set(KernelClock{true, 2000, 3000}); // whoever set it synchronised it too
    // The wall clock advances 4000 ms while the steady clock advances 1000 ms: a 3000 ms step
    // forward.
    wall += 4000;
    steady += 1000;
    monitor.onTick();
    QCOMPARE(stepped.count(), 1);
    QCOMPARE(stepped.first().at(0).toLongLong(), 3000);
    // The second argument carries the wall time after the step.
    QCOMPARE(stepped.first().at(1).toDateTime(), QDateTime::fromMSecsSinceEpoch(wall));
    // No checkNow is called, so this state comes from a reading the monitor takes by itself after
    // the ticks.
    QTRY_COMPARE_WITH_TIMEOUT(monitor.state().synchronised(), std::optional<bool>(true), 5000);

    // flush hands the journal's lines to the fake writer before they are read.
    QVERIFY(log.flush());
    QStringList got;
    for (const QString& l : lines->snapshot()) {
        const auto r = journal::parseLine(l);
        QVERIFY2(r, qPrintable(l));
        // Each parsed line is reduced to its event and note, joined by a space.
        got << r->event + u' ' + r->note;
    }
    QCOMPARE(got, (QStringList{"clock unsynchronised", "clock-step +3.000 s (forward)",
                               "clock synchronised, error 0.002 s"}));
}

QTEST_GUILESS_MAIN(TestHealthClock)
#include "tst_health_clock.moc"
