// One bell on the outputs of its zones, each output a fake device of its own.
#include "playback/core/Player.h"
#include "playback/core/ZonedDevice.h"
#include "tests/support/FakeMediaDevice.h"

#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace lq;
using lq::test::FakeMediaDevice;
using Mode = MediaDevice::Mode;
using State = OutputOutcome::State;

namespace {

// The file that track "1" maps to in library(); the fakes record it in their calls, so checks
// compare against it.
const QString kPath = QStringLiteral("/music/A.mp3");

// Maps track keys to files as "key=path" pairs; entry() names tracks by these keys.
NameValueList library()
{
    return NameValueList({QStringLiteral("1=/music/A.mp3"), QStringLiteral("2=/music/B.mp3")});
}

// Builds a due entry at a fixed key that plays the given tracks once, in the given zones, at the
// given volume in percent; an empty zone list means no zones, which sends the bell to the single
// device.
DueEntry entry(const QStringList& zones, int volume, const QStringList& tracks = {QStringLiteral("1")})
{
    DueEntry e;
    e.key = QStringLiteral("08:00:00");
    e.tracks = tracks;
    e.repeatCount = 1;
    e.zones = zones;
    e.volume = volume;
    return e;
}

// The zones "A" (out-a), "B" (out-b) and "AB" (both); no zones: the single device. An output
// listed in `unmakeable` gets no device, as one the program cannot feed.
struct Rig
{
    // The device used when an entry has no zones; with no zones the zoned device hands every call
    // to it.
    FakeMediaDevice single;
    // Every fake the factory made, keyed by output name; the pointers do not own them, since the
    // returned unique_ptr hands each fake to the ZonedDevice.
    std::map<QString, FakeMediaDevice*> made;
    QStringList unmakeable;
    // Counts how often a device was asked for, to show that devices are kept per output and not
    // made anew for each bell.
    int factoryCalls = 0;
    // Declared last, so single, made and unmakeable are built before the ZonedDevice and destroyed
    // after it, and its lambdas never reach a field that is gone.
    ZonedDevice device{single,
                       [this](const OutputAddress& output) -> std::unique_ptr<MediaDevice> {
                           ++factoryCalls;
                           // A null device stands for an output that cannot be fed; the zoned
                           // device must then report that output as failed.
                           if (unmakeable.contains(output.toString()))
                               return nullptr;
                           auto fake = std::make_unique<FakeMediaDevice>();
                           made[output.toString()] = fake.get();
                           return fake;
                       },
                       [](const QStringList& zones, QString* error) {
                           // Fixed zone table: A is out-a, B is out-b and AB is both, so AB sends
                           // one bell to two devices.
                           static const std::map<QString, QStringList> stored{
                               {QStringLiteral("A"), {QStringLiteral("out-a")}},
                               {QStringLiteral("B"), {QStringLiteral("out-b")}},
                               {QStringLiteral("AB"), {QStringLiteral("out-a"), QStringLiteral("out-b")}}};
                           QStringList outputs;
                           for (const QString& z : zones) {
                               // An unknown zone adds no output but sets the error, while known
                               // zones in the same list still resolve: {"A","X"} gives out-a and
                               // "no zone X".
                               if (stored.count(z))
                                   outputs << stored.at(z);
                               else
                                   *error = QStringLiteral("no zone ") + z;
                           }
                           return outputs;
                       }};
    // map::at throws if no device was made for that name, so a test that reaches an output that
    // was never made fails at once.
    FakeMediaDevice& out(const QString& name) { return *made.at(name); }
};

} // namespace

class TestZonedDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without zones the player's calls reach the single device exactly as they would reach it
    // alone, and no other device is made.
    void noZonesIsTheSingleOutput()
    {
        FakeMediaDevice alone;
        Player bare(alone);
        Rig rig;
        Player zoned(rig.device);
        // Both players get the same prepare, load and start, one on a bare fake and one on the
        // zoned device without zones; their fakes' records must then match call for call.
        for (Player* p : {&bare, &zoned}) {
            p->prepareEntry(entry({}, 100, {"1", "2"}), library(), 1000);
            QVERIFY(p->loadDueEntry(entry({}, 100, {"1", "2"}), library()));
            p->startCycle();
        }
        alone.finishTrack();
        rig.single.finishTrack();
        bare.cycleTick();
        zoned.cycleTick();
        QCOMPARE(rig.single.calls, alone.calls);
        QCOMPARE(rig.single.prepared, alone.prepared);
        QCOMPARE(rig.single.played, alone.played);
        // Without zones the factory is never called, so no per-output device exists.
        QCOMPARE(rig.factoryCalls, 0);
        QVERIFY(rig.device.outputOutcomes().isEmpty());
        // A volume reaches it too.
        zoned.prepareEntry(entry({}, 30), library(), 500);
        // The volume reaches a fake as the route "@" plus the percent, here "@30".
        QCOMPARE(rig.single.routes.last(), QStringLiteral("@30"));
    }

    void fanOutToEveryOutput()
    {
        Rig rig;
        Player player(rig.device);
        QSignalSpy failed(&player, &Player::playbackFailed);
        player.prepareEntry(entry({"AB"}, 40), library(), 900);
        QVERIFY(player.loadDueEntry(entry({"AB"}, 40), library()));
        player.startCycle();
        for (const QString name : {QStringLiteral("out-a"), QStringLiteral("out-b")}) {
            FakeMediaDevice& out = rig.out(name);
            // Each got ready for the moment by itself, then opened and played, at 40 %.
            QCOMPARE(out.prepared, QStringList{kPath + QStringLiteral("@900")});
            // Only the calls from the open on are compared, since earlier entries come from the
            // prepare and route calls.
            QCOMPARE(out.calls.mid(out.calls.indexOf(QStringLiteral("open:") + kPath)),
                     (QStringList{QStringLiteral("open:") + kPath, QStringLiteral("play")}));
            QVERIFY(!out.routes.isEmpty());
            for (const QString& r : out.routes)
                QCOMPARE(r, QStringLiteral("@40"));
        }
        // With zones given, the single device neither plays nor prepares anything.
        QCOMPARE(rig.single.calls.count(QStringLiteral("play")), 0);
        QCOMPARE(rig.single.prepared, QStringList());
        QCOMPARE(rig.device.mode(), Mode::Playing);

        // The bell lasts until every output has played it to its end.
        rig.out("out-a").finishTrack();
        // out-a has ended but out-b still plays, so the bell keeps playing and the cycle timer
        // stays on.
        player.cycleTick();
        QCOMPARE(rig.device.mode(), Mode::Playing);
        QVERIFY(player.isCycleTimerActive());
        QSignalSpy finished(&player, &Player::finished);
        rig.out("out-b").finishTrack();
        player.cycleTick();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(failed.count(), 0);
        // Devices are kept per output, so each keeps its own measured start delay.
        player.prepareEntry(entry({"A"}, 100), library(), 800);
        // Zone A reuses out-a's device made for AB, so the factory count stays at the two outputs
        // ever made.
        QCOMPARE(rig.factoryCalls, 2);
    }

    void oneOutputFails_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("cannot be made") << "made";
        QTest::newRow("at open") << "open";
        QTest::newRow("at play") << "play";
        QTest::newRow("later, told at once") << "later";
    }
    void oneOutputFails()
    {
        QFETCH(QString, when);
        Rig rig;
        // Set before the first prepare, so the factory returns null for out-b.
        if (when == u"made")
            rig.unmakeable << QStringLiteral("out-b");
        Player player(rig.device);
        QSignalSpy failed(&player, &Player::playbackFailed);
        player.prepareEntry(entry({"AB"}, 100), library(), 900);
        // Set after the prepare, since the prepare is what makes the out-b fake that rig.out looks
        // up.
        if (when == u"open")
            rig.out("out-b").openFailure = QStringLiteral("sink gone");
        QVERIFY(player.loadDueEntry(entry({"AB"}, 100), library()));
        player.startCycle();
        if (when == u"play")
            rig.out("out-b").failTrack(QStringLiteral("sink gone"));
        // out-b is first seen as Rang, then reports its failure at once, so the outcome must
        // change from Rang to Failed.
        if (when == u"later") {
            QCOMPARE(rig.device.outputOutcomes().at(1).state, State::Rang);
            rig.out("out-b").failTrackNow(QStringLiteral("sink gone"));
        }
        player.cycleTick();

        // The other output plays on; the bell has not failed.
        QCOMPARE(rig.device.mode(), Mode::Playing);
        QCOMPARE(rig.device.errorText(), QString());
        QCOMPARE(failed.count(), 0);
        QCOMPARE(rig.out("out-a").played, QStringList{kPath});
        const QList<OutputOutcome> outcomes = rig.device.outputOutcomes();
        QCOMPARE(outcomes.size(), 2);
        // An output that rang carries an empty reason.
        QCOMPARE(outcomes[0], (OutputOutcome{QStringLiteral("out-a"), State::Rang, {}}));
        QCOMPARE(outcomes[1].output, QStringLiteral("out-b"));
        QCOMPARE(outcomes[1].state, State::Failed);
        // A device that could not be made is reported by its output name; otherwise the device's
        // own reason is kept.
        QVERIFY2(outcomes[1].reason.contains(when == u"made" ? QStringLiteral("out-b")
                                                             : QStringLiteral("sink gone")),
                 qPrintable(outcomes[1].reason));
        // Its end is the end of the bell.
        rig.out("out-a").finishTrack();
        // Stopped with no cycleTick: the failed out-b does not hold the bell open once out-a ends.
        QCOMPARE(rig.device.mode(), Mode::Stopped);
    }

    void everyOutputFails()
    {
        Rig rig;
        rig.unmakeable << QStringLiteral("out-a");
        rig.device.setRoute({QStringLiteral("AB")}, 100);
        // The prepare makes out-b (out-a cannot be made), so its open failure can be set before
        // open.
        rig.device.prepare(kPath, 500);
        rig.out("out-b").openFailure = QStringLiteral("sink gone");
        // With no output left, open itself returns an error naming each output's reason.
        const QString error = rig.device.open(kPath);
        QVERIFY2(error.contains(QStringLiteral("out-a")) && error.contains(QStringLiteral("sink gone")),
                 qPrintable(error));
        QCOMPARE(rig.device.mode(), Mode::Error);

        // Failing later everywhere: the bell fails, naming each output.
        Rig later;
        later.device.setRoute({QStringLiteral("AB")}, 100);
        // No prepare here: the open makes both devices, so later.out works only after it.
        QCOMPARE(later.device.open(kPath), QString());
        later.device.play();
        later.out("out-a").failTrack(QStringLiteral("one"));
        later.out("out-b").failTrack(QStringLiteral("two"));
        QCOMPARE(later.device.mode(), Mode::Error);
        // The reasons are joined as "output: reason" with "; ", in the order of the outputs.
        QCOMPARE(later.device.errorText(), QStringLiteral("out-a: one; out-b: two"));
    }

    void firstSampleIsTheLatestOfThoseThatPlay()
    {
        Rig rig;
        rig.device.setRoute({QStringLiteral("AB")}, 100);
        QCOMPARE(rig.device.open(kPath), QString());
        rig.device.play();
        const QDateTime second(QDate(2026, 3, 2), QTime(8, 0));
        rig.out("out-a").firstSample = second.addMSecs(2);
        // Not known while one output has not told.
        QVERIFY(!rig.device.firstSampleTime().isValid());
        rig.out("out-b").firstSample = second.addMSecs(3);
        // The later of the two outputs' first sample times (+3 ms over +2 ms) is taken.
        QCOMPARE(rig.device.firstSampleTime(), second.addMSecs(3));
        // One that failed no longer counts.
        rig.out("out-b").failTrack(QStringLiteral("gone"));
        // Once out-b has failed, only out-a's +2 ms is left to count.
        QCOMPARE(rig.device.firstSampleTime(), second.addMSecs(2));
    }

    void announcementMovesWithTheZones()
    {
        Rig rig;
        rig.device.setRoute({QStringLiteral("A")}, 100);
        rig.device.prepare(kPath, 900);
        // The next announcement goes elsewhere: what out-a got ready must not sound.
        rig.device.setRoute({QStringLiteral("B")}, 100);
        rig.device.prepare(kPath, 800);
        QCOMPARE(rig.out("out-a").prepared,
                 (QStringList{kPath + QStringLiteral("@900"), QStringLiteral("@-1")}));
        QCOMPARE(rig.out("out-b").prepared, QStringList{kPath + QStringLiteral("@800")});
        // And back to no zones: the single device gets it, out-b lets go.
        rig.device.setRoute({}, 100);
        rig.device.prepare(kPath, 700);
        QCOMPARE(rig.out("out-b").prepared.last(), QStringLiteral("@-1"));
        QCOMPARE(rig.single.prepared, QStringList{kPath + QStringLiteral("@700")});
        // Withdrawn: wherever it went.
        rig.device.prepare(QString(), -1);
        // An empty path with -1 withdraws the prepared bell from whichever device holds it, here
        // the single one.
        QCOMPARE(rig.single.prepared.last(), QStringLiteral("@-1"));
    }

    void oneBellAtATime()
    {
        Rig rig;
        rig.device.setRoute({QStringLiteral("A")}, 100);
        QCOMPARE(rig.device.open(kPath), QString());
        rig.device.play();
        // The next bell in another zone, then one on the single output: the last one stops.
        rig.device.setRoute({QStringLiteral("B")}, 100);
        QCOMPARE(rig.device.open(kPath), QString());
        // Opening the bell in zone B first closes the device of the bell still playing in zone A.
        QCOMPARE(rig.out("out-a").calls.last(), QStringLiteral("close"));
        rig.device.setRoute({}, 100);
        QCOMPARE(rig.device.open(kPath), QString());
        QCOMPARE(rig.out("out-b").calls.last(), QStringLiteral("close"));
        QCOMPARE(rig.single.calls.last(), QStringLiteral("open:") + kPath);
    }

    void unknownZoneIsSaid()
    {
        Rig rig;
        rig.device.setRoute({QStringLiteral("A"), QStringLiteral("X")}, 100);
        QCOMPARE(rig.device.open(kPath), QString());
        // The unknown zone is kept as the route problem while open still succeeds on the zones
        // that resolve.
        QCOMPARE(rig.device.routeProblem(), QStringLiteral("no zone X"));
        // Only out-a was made; X gave no output to make.
        QCOMPARE(rig.made.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestZonedDevice)
#include "tst_zoneddevice.moc"
