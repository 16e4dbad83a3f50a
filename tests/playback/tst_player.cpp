/*
 * Tests of Player driven by hand over a fake media device. loadDueEntry turns a DueEntry's track
 * numbers into paths through a NameValueList library, startCycle opens and plays the first track,
 * and each cycleTick reads the device's mode to decide whether to open the next track, start
 * another pass or end the entry. The tests move the device themselves (ending, refusing or failing
 * tracks) and read back what it recorded: `played` paths, `calls` made and `prepared` records of
 * the form "path@ms". prepareEntry names an entry's first track ahead of time without touching the
 * device, and a later load and start of the same entry begins with that track.
 */
#include "playback/core/Player.h"
#include "tests/support/FakeMediaDevice.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using lq::DueEntry;
using lq::NameValueList;
using lq::Player;
using lq::test::FakeMediaDevice;
using Mode = lq::MediaDevice::Mode;

namespace {

// Prefix the player puts before the path in its status text, so expected texts are built as
// kPlaying plus the path.
const QString kPlaying = QStringLiteral("正在播放");

// Four numbered tracks: the numbers are what entries list, the values the paths the device is
// given; the fourth is a .wav so folder tests can tell suffixes apart.
NameValueList library()
{
    return NameValueList({QStringLiteral("1=/music/A.mp3"), QStringLiteral("2=/music/B.mp3"),
                          QStringLiteral("3=/music/C.mp3"), QStringLiteral("4=/music/D.wav")});
}

// The key is fixed for every entry built here; the preparation tests change it to make a
// preparation no longer match.
DueEntry entry(QStringList tracks, int repeat, int playMode = 1, int dayKind = 0)
{
    DueEntry e;
    e.key = QStringLiteral("08:00:00");
    e.tracks = std::move(tracks);
    e.repeatCount = repeat;
    // Type 1 makes the tracks library numbers; the folder tests set 2, where the single number
    // names a folder to scan.
    e.musicType = 1;
    e.playMode = playMode;
    e.dayKind = dayKind;
    return e;
}

// Lets the open track end and polls once, as the cycle timer would.
void endTrack(FakeMediaDevice& device, Player& player)
{
    // Ending the track alone changes nothing in the player: only the poll that follows reads the
    // stopped device and opens the next track or ends the entry.
    device.finishTrack();
    player.cycleTick();
}

} // namespace

// Each test builds its own device and player, so no state carries over between them.
class TestPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequentialPassesThenFinished_data();
    void sequentialPassesThenFinished();
    void statusTextsOverAnEntry();
    void pollWaitsWhileTrackPlays();
    void cycleTimerDrivesThePolling();
    void randomPassesArePermutationsWithUniformFirstTrack();
    void trackListedTwicePlaysTwice();
    void repeatZeroFromIdlePlaysNothing();
    void repeatZeroDoesNotCutThePlayingTrack();
    void newEntryCutsTheOldTrack();
    void openFailureEndsTheEntry();
    void refusedTrackIsSkippedAndReportedOnce_data();
    void refusedTrackIsSkippedAndReportedOnce();
    void endToldByTheDeviceStartsTheNextTrackAtOnce();
    void entryWithoutTracksPlaysAndEndsNothing();
    void folderEntryPlaysLowerCaseMp3Only();
    void folderEntryWithoutFilesIsRefused();
    void libraryChangesDoNotReachThePlayingEntry();
    void preparationNamesTheFirstTrack_data();
    void preparationNamesTheFirstTrack();
    void preparationLeavesThePlayingTrackAlone();
    void randomEntryStartsWithThePreparedTrack();
    void preparedDrawStaysUniform();
    void preparationOfAnotherEntryIsNotUsed();
    void folderEntryPreparesAListedFile();
};

// Day kind 4 is expected to report true in the finished signal, day kind 0 false.
void TestPlayer::sequentialPassesThenFinished_data()
{
    QTest::addColumn<int>("dayKind");
    QTest::addColumn<bool>("temporary");
    QTest::newRow("daily") << 0 << false;
    QTest::newRow("temporary once") << 4 << true;
}

void TestPlayer::sequentialPassesThenFinished()
{
    QFETCH(int, dayKind);
    QFETCH(bool, temporary);
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy finished(&player, &Player::finished);

    // Two tracks over two passes make four plays: startCycle plays A, three ends start B, A and B,
    // and the fourth end closes the entry.
    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 2, 1, dayKind), library()));
    player.startCycle();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(player.isCycleTimerActive());
        endTrack(device, player);
        QCOMPARE(finished.count(), 0);
    }
    endTrack(device, player);

    QCOMPARE(device.played, QStringList({"/music/A.mp3", "/music/B.mp3", "/music/A.mp3", "/music/B.mp3"}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), temporary);
    // Both passes are counted as done once the entry has finished.
    QCOMPARE(player.cyclesDone(), 2);
    QVERIFY(!player.isCycleTimerActive());
    // The finished player shows no status text.
    QCOMPARE(player.statusText(), QString());

    // Further polls after the end change nothing.
    player.cycleTick();
    QCOMPARE(device.played.size(), 4);
    QCOMPARE(finished.count(), 1);
}

void TestPlayer::statusTextsOverAnEntry()
{
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy status(&player, &Player::statusChanged);

    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 1), library()));
    player.startCycle();
    QCOMPARE(player.statusText(), kPlaying + "/music/A.mp3");
    endTrack(device, player);
    endTrack(device, player);

    QStringList texts;
    for (const auto& args : status)
        texts << args.at(0).toString();
    // Every start sets the text and every end clears it, so two tracks give four signals: text,
    // empty, text, empty.
    QCOMPARE(texts, QStringList({kPlaying + "/music/A.mp3", "", kPlaying + "/music/B.mp3", ""}));
}

void TestPlayer::pollWaitsWhileTrackPlays()
{
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy finished(&player, &Player::finished);
    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 1), library()));
    player.startCycle();

    // Playing, paused and not ready all keep the player waiting on the same track.
    for (Mode m : {Mode::Playing, Mode::Paused, Mode::NotReady}) {
        // Any mode other than a stopped one counts as still busy, so the player keeps waiting on A
        // without opening B.
        device.currentMode = m;
        player.cycleTick();
    }
    QCOMPARE(device.played, QStringList({"/music/A.mp3"}));
    QCOMPARE(player.statusText(), kPlaying + "/music/A.mp3");
    QVERIFY(player.isCycleTimerActive());
    QCOMPARE(finished.count(), 0);
}

void TestPlayer::cycleTimerDrivesThePolling()
{
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy finished(&player, &Player::finished);
    QVERIFY(player.loadDueEntry(entry({"1"}, 1), library()));
    player.startCycle();
    // No manual poll follows: the player's own cycle timer has to notice the end, and QTRY keeps
    // the event loop running for up to three seconds while it does.
    device.finishTrack();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 3000);
    QVERIFY(!player.isCycleTimerActive());
}

void TestPlayer::randomPassesArePermutationsWithUniformFirstTrack()
{
    FakeMediaDevice device;
    Player player(device);
    // A fixed seed keeps the draws the same on every run, so the counting bounds below stay
    // stable.
    player.setRandomSeed(20240506);
    const int passes = 3000;
    QSignalSpy finished(&player, &Player::finished);
    QVERIFY(player.loadDueEntry(entry({"1", "2", "3"}, passes, 2), library()));
    player.startCycle();
    // The loop is capped at the number of plays expected, so a timer that never stops cannot spin
    // forever.
    for (int i = 0; i < 3 * passes && player.isCycleTimerActive(); ++i)
        endTrack(device, player);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(device.played.size(), 3 * passes);

    const QStringList all = {"/music/A.mp3", "/music/B.mp3", "/music/C.mp3"};
    QHash<QString, int> firstCount;
    QSet<QStringList> orders;
    for (int p = 0; p < passes; ++p) {
        QStringList pass = device.played.mid(3 * p, 3);
        ++firstCount[pass.first()];
        orders.insert(pass);
        QStringList sorted = pass;
        sorted.sort();
        QCOMPARE(sorted, all);
    }
    // Every order turns up: each pass is drawn anew.
    QCOMPARE(orders.size(), 6);
    // Expected 1000 each, standard deviation about 26: four of them either way.
    for (const QString& track : all) {
        const int n = firstCount.value(track);
        QVERIFY2(n > 895 && n < 1105, qPrintable(QStringLiteral("%1 first %2 times").arg(track).arg(n)));
    }
}

void TestPlayer::trackListedTwicePlaysTwice()
{
    FakeMediaDevice device;
    Player player(device);
    // A number listed twice is kept twice in the pass, not merged.
    QVERIFY(player.loadDueEntry(entry({"1", "2", "1"}, 1), library()));
    player.startCycle();
    while (player.isCycleTimerActive())
        endTrack(device, player);
    QCOMPARE(device.played, QStringList({"/music/A.mp3", "/music/B.mp3", "/music/A.mp3"}));

    // In random order too, both copies play in the pass.
    FakeMediaDevice device2;
    Player random(device2);
    random.setRandomSeed(7);
    QVERIFY(random.loadDueEntry(entry({"1", "1", "2"}, 1, 0), library()));
    random.startCycle();
    // Ten ends are more than enough for a three-track pass; the cap only guards the loop.
    for (int i = 0; i < 10 && random.isCycleTimerActive(); ++i)
        endTrack(device2, random);
    QCOMPARE(device2.played.count("/music/A.mp3"), 2);
    QCOMPARE(device2.played.count("/music/B.mp3"), 1);
}

void TestPlayer::repeatZeroFromIdlePlaysNothing()
{
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy finished(&player, &Player::finished);
    QSignalSpy status(&player, &Player::statusChanged);
    // With a repeat count of zero and nothing playing, the load still succeeds, but startCycle
    // makes no device call, starts no timer and sends no signal.
    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 0), library()));
    player.startCycle();
    QVERIFY(device.calls.isEmpty());
    QVERIFY(!player.isCycleTimerActive());
    QCOMPARE(status.count(), 0);
    QCOMPARE(finished.count(), 0);
}

void TestPlayer::repeatZeroDoesNotCutThePlayingTrack()
{
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy finished(&player, &Player::finished);
    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 1), library()));
    player.startCycle();
    const QStringList callsBefore = device.calls;

    // A zero-repeat entry arriving while A plays leaves the device untouched: no close, and the
    // mode stays Playing.
    QVERIFY(player.loadDueEntry(entry({"3"}, 0), library()));
    player.startCycle();
    QCOMPARE(device.calls, callsBefore); // A was not closed
    QCOMPARE(device.currentMode, Mode::Playing);

    // A plays to its end; the poll clears the text and nothing follows, not even B.
    endTrack(device, player);
    QCOMPARE(player.statusText(), QString());
    QCOMPARE(device.played, QStringList({"/music/A.mp3"}));
    QVERIFY(!player.isCycleTimerActive());
    QCOMPARE(finished.count(), 0);
}

void TestPlayer::newEntryCutsTheOldTrack()
{
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy finished(&player, &Player::finished);
    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 2), library()));
    player.startCycle();
    QCOMPARE(device.currentMode, Mode::Playing);
    // Cleared so the comparison below sees only the calls of the switch.
    device.calls.clear();

    QVERIFY(player.loadDueEntry(entry({"3"}, 1, 1, 4), library()));
    player.startCycle();
    // The old track is closed before the new one is opened and played.
    QCOMPARE(device.calls, QStringList({"close", "open:/music/C.mp3", "play"}));
    QCOMPARE(player.statusText(), kPlaying + "/music/C.mp3");

    endTrack(device, player);
    QCOMPARE(device.played, QStringList({"/music/A.mp3", "/music/C.mp3"}));
    // Only the entry that ran to its end reports finished, with true for day kind 4; the cut-off
    // entry reports nothing.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
}

void TestPlayer::openFailureEndsTheEntry()
{
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy failed(&player, &Player::playbackFailed);
    QSignalSpy finished(&player, &Player::finished);
    QVERIFY(player.loadDueEntry(entry({"1", "2", "3"}, 2), library()));
    player.startCycle();
    // Set after A already started, so it is the open of B at the next poll that fails.
    device.openFailure = QStringLiteral("cannot open B");
    endTrack(device, player);

    // A failed open sends the device's text once, stops the timer and empties the queue; the
    // status still names B, the track whose open failed.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("cannot open B"));
    QVERIFY(!player.isCycleTimerActive());
    QCOMPARE(player.statusText(), kPlaying + "/music/B.mp3");
    QVERIFY(player.playQueue().isEmpty());

    // Nothing more plays, whatever the device says later.
    device.currentMode = Mode::Stopped;
    player.cycleTick();
    QCOMPARE(device.played, QStringList({"/music/A.mp3"}));
    QVERIFY(!device.calls.contains("open:/music/C.mp3"));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(finished.count(), 0);

    // The next due entry starts normally.
    QVERIFY(player.loadDueEntry(entry({"3"}, 1), library()));
    player.startCycle();
    QCOMPARE(device.played.last(), QStringLiteral("/music/C.mp3"));
    endTrack(device, player);
    QCOMPARE(finished.count(), 1);
}

void TestPlayer::refusedTrackIsSkippedAndReportedOnce_data()
{
    QTest::addColumn<bool>("toldAtOnce");
    QTest::newRow("found by the poll") << false;
    QTest::newRow("told by the device") << true;
}

void TestPlayer::refusedTrackIsSkippedAndReportedOnce()
{
    // A refusal reaches the player in one of two ways: noted by the device and found by the next
    // poll, or told by the device at once without a poll.
    QFETCH(bool, toldAtOnce);
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy failed(&player, &Player::playbackFailed);
    QSignalSpy finished(&player, &Player::finished);
    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 2), library()));
    player.startCycle();
    const auto refuse = [&] {
        if (toldAtOnce) {
            device.failTrackNow(QStringLiteral("broken A"));
        } else {
            device.failTrack(QStringLiteral("broken A"));
            player.cycleTick();
        }
    };
    refuse();
    // The refusal is reported with the device's text, and the player goes on to B in the same
    // step.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("broken A"));
    // The pass went on to B, which plays and is watched.
    QCOMPARE(device.played, QStringList({"/music/A.mp3", "/music/B.mp3"}));
    QCOMPARE(device.currentMode, Mode::Playing);
    QVERIFY(player.isCycleTimerActive());
    QCOMPARE(player.statusText(), kPlaying + "/music/B.mp3");

    // The second pass meets A again: skipped, not reported again; the entry still finishes.
    endTrack(device, player);
    // A is opened again in the second pass and still lands in `played`, but the refusal is not
    // reported a second time within the same start.
    refuse();
    QCOMPARE(failed.count(), 1);
    endTrack(device, player);
    QCOMPARE(device.played,
             QStringList({"/music/A.mp3", "/music/B.mp3", "/music/A.mp3", "/music/B.mp3"}));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!player.isCycleTimerActive());

    // A fresh start of the entry reports it again.
    QVERIFY(player.loadDueEntry(entry({"1"}, 1), library()));
    player.startCycle();
    // The new load forgets which tracks were reported, so A is reported again; with A its only
    // track, the entry still finishes, giving the second finished.
    refuse();
    QCOMPARE(failed.count(), 2);
    QCOMPARE(finished.count(), 2);
}

void TestPlayer::endToldByTheDeviceStartsTheNextTrackAtOnce()
{
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy finished(&player, &Player::finished);
    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 1), library()));
    player.startCycle();
    // The device tells the player of the end itself; B is opened from that notice, with no
    // cycleTick run.
    device.endTrackNow();
    // No poll ran: the next track started on the device's word.
    QCOMPARE(device.played, QStringList({"/music/A.mp3", "/music/B.mp3"}));
    QCOMPARE(device.currentMode, Mode::Playing);
    // The poll that follows decides nothing more while B plays.
    player.cycleTick();
    QCOMPARE(device.played.size(), 2);
    device.endTrackNow();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!player.isCycleTimerActive());
    // A poll after the entry ended sends no second finished.
    player.cycleTick();
    QCOMPARE(finished.count(), 1);

    // A player that is gone leaves no listener behind: telling it would use a destroyed object.
    {
        Player other(device);
        QVERIFY(other.loadDueEntry(entry({"3"}, 1), library()));
        other.startCycle();
    }
    // The outer player has already finished, so its count staying at one also shows it is not told
    // either.
    device.endTrackNow();
    QCOMPARE(finished.count(), 1);
}

void TestPlayer::entryWithoutTracksPlaysAndEndsNothing()
{
    FakeMediaDevice device;
    Player player(device);
    QSignalSpy finished(&player, &Player::finished);
    // An empty track list still loads; two passes over nothing play nothing, leave the timer off
    // and never report finished.
    QVERIFY(player.loadDueEntry(entry({}, 2), library()));
    player.startCycle();
    QVERIFY(device.played.isEmpty());
    QVERIFY(!player.isCycleTimerActive());
    player.cycleTick();
    QCOMPARE(finished.count(), 0);
}

void TestPlayer::folderEntryPlaysLowerCaseMp3Only()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder path keeps its trailing slash; the expected paths below add another "/" after it,
    // which is how the played paths come out.
    const QString folder = dir.path() + "/";
    // Only a lower-case .mp3 suffix counts: b.MP3 and c.wav are left out, the hidden file is
    // played, and the directory named sub.mp3 below is not.
    for (const char* name : {"a.mp3", "b.MP3", "c.wav", ".hidden.mp3"}) {
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(folder).mkdir("sub.mp3"));

    FakeMediaDevice device;
    Player player(device);
    NameValueList lib = library();
    // Number 5 names the folder, and musicType 2 makes the entry read its one number as that
    // folder.
    lib.append("5", folder);
    DueEntry e = entry({"5"}, 1);
    e.musicType = 2;
    QVERIFY(player.loadDueEntry(e, lib));
    // After loading a folder, the entry's track list is exactly the names of the path list the
    // player built.
    QCOMPARE(player.currentTracks(), player.currentPaths().names());
    player.startCycle();
    while (player.isCycleTimerActive())
        endTrack(device, player);
    QStringList played = device.played;
    played.sort();
    QCOMPARE(played, QStringList({folder + "/.hidden.mp3", folder + "/a.mp3"}));

    // Files added later are found at the next start.
    QFile later(folder + "z.mp3");
    QVERIFY(later.open(QIODevice::WriteOnly));
    QVERIFY(player.loadDueEntry(e, lib));
    QCOMPARE(player.currentTracks().size(), 3);
}

void TestPlayer::folderEntryWithoutFilesIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + "/";
    QFile wav(folder + "only.wav");
    QVERIFY(wav.open(QIODevice::WriteOnly));

    FakeMediaDevice device;
    Player player(device);
    NameValueList lib = library();
    lib.append("5", folder);
    // The earlier entry, loaded with three passes, is the state the refused loads must not
    // disturb.
    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 3), lib));

    // One folder holds only a .wav, the other number is not in the library at all; both loads
    // return false.
    DueEntry noFiles = entry({"5"}, 1);
    noFiles.musicType = 2;
    DueEntry notInLibrary = entry({"9"}, 1);
    notInLibrary.musicType = 2;
    for (const DueEntry& e : {noFiles, notInLibrary}) {
        QVERIFY(!player.loadDueEntry(e, lib));
        // The earlier entry's state is left as it was.
        QCOMPARE(player.currentTracks(), QStringList({"1", "2"}));
        QCOMPARE(player.cycleCount(), 3);
        QCOMPARE(player.currentPaths(), lib);
    }
}

void TestPlayer::libraryChangesDoNotReachThePlayingEntry()
{
    FakeMediaDevice device;
    Player player(device);
    NameValueList lib = library();
    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 1), lib));
    // The change made after loading does not reach the entry: B still plays from its old path.
    lib.setValue("2", "/elsewhere/B2.mp3");
    player.startCycle();
    endTrack(device, player);
    QCOMPARE(device.played.last(), QStringLiteral("/music/B.mp3"));
}

void TestPlayer::preparationNamesTheFirstTrack_data()
{
    QTest::addColumn<QStringList>("tracks");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QStringList>("prepared");
    // A sequential entry listing 2 first prepares B, and the record carries the 950 ms lead given
    // to prepareEntry.
    QTest::newRow("sequential") << QStringList{"2", "1"} << 1 << QStringList{"/music/B.mp3@950"};
    // No record is made when nothing would play; a first number missing from the library gives
    // none either, rather than falling through to track 1.
    QTest::newRow("nothing will play: repeat 0") << QStringList{"2"} << 0 << QStringList{};
    QTest::newRow("no tracks") << QStringList{} << 1 << QStringList{};
    // A number no longer in the library gives no path: open() reports it at the moment.
    QTest::newRow("number not in the library") << QStringList{"9", "1"} << 1 << QStringList{};
}

void TestPlayer::preparationNamesTheFirstTrack()
{
    QFETCH(QStringList, tracks);
    QFETCH(int, repeat);
    QFETCH(QStringList, prepared);
    FakeMediaDevice device;
    Player player(device);
    player.prepareEntry(entry(tracks, repeat), library(), 950);
    QCOMPARE(device.prepared, prepared);
    // Preparing makes no open, close or play call on the device.
    QVERIFY(device.calls.isEmpty());
}

void TestPlayer::preparationLeavesThePlayingTrackAlone()
{
    FakeMediaDevice device;
    Player player(device);
    QVERIFY(player.loadDueEntry(entry({"1", "2"}, 1), library()));
    player.startCycle();
    const QStringList callsBefore = device.calls;
    DueEntry next = entry({"3"}, 1);
    next.key = QStringLiteral("8:00:05");
    // Preparing while A plays leaves the device, the rest of the pass ("2") and the status text as
    // they were.
    player.prepareEntry(next, library(), 1000);
    QCOMPARE(device.calls, callsBefore);
    QCOMPARE(device.currentMode, Mode::Playing);
    QCOMPARE(player.playQueue(), QStringList({"2"}));
    QCOMPARE(player.statusText(), kPlaying + "/music/A.mp3");

    // At its moment the prepared entry cuts the old track off and opens the prepared path.
    QVERIFY(player.loadDueEntry(next, library()));
    player.startCycle();
    // Only the calls made since A started are compared.
    QCOMPARE(device.calls.mid(callsBefore.size()), QStringList({"close", "open:/music/C.mp3", "play"}));
}

void TestPlayer::randomEntryStartsWithThePreparedTrack()
{
    // Whatever the draw, the track got ready is the one that starts, every time.
    for (quint32 seed = 1; seed <= 60; ++seed) {
        FakeMediaDevice device;
        Player player(device);
        player.setRandomSeed(seed);
        const DueEntry e = entry({"1", "2", "3", "4"}, 2, 2);
        player.prepareEntry(e, library(), 1000);
        QCOMPARE(device.prepared.size(), 1);
        // The part before '@' is the path; the part after it is the lead.
        const QString prepared = device.prepared.first().section(u'@', 0, 0);
        QVERIFY(player.loadDueEntry(e, library()));
        player.startCycle();
        QCOMPARE(device.played.value(0), prepared);
        // The rest of the pass is still each remaining track once, and the second pass draws anew.
        while (player.isCycleTimerActive())
            endTrack(device, player);
        // Four tracks over two passes give eight plays; the first four must be each track once.
        QCOMPARE(device.played.size(), 8);
        QStringList pass = device.played.mid(0, 4);
        pass.sort();
        QCOMPARE(pass, QStringList({"/music/A.mp3", "/music/B.mp3", "/music/C.mp3", "/music/D.wav"}));
    }
}

void TestPlayer::preparedDrawStaysUniform()
{
    FakeMediaDevice device;
    Player player(device);
    player.setRandomSeed(99);
    const DueEntry e = entry({"1", "2", "3"}, 1, 2);
    QHash<QString, int> first;
    const int starts = 3000;
    for (int i = 0; i < starts; ++i) {
        // Each round prepares, loads and starts without ending the track, so every new start cuts
        // the last; clearing `played` leaves only the new start's track as its last item.
        player.prepareEntry(e, library(), 1000);
        QVERIFY(player.loadDueEntry(e, library()));
        player.startCycle();
        ++first[device.played.last()];
        device.played.clear();
    }
    // Expected 1000 each, standard deviation about 26: four of them either way.
    for (const QString& track : QStringList{"/music/A.mp3", "/music/B.mp3", "/music/C.mp3"}) {
        const int n = first.value(track);
        QVERIFY2(n > 895 && n < 1105, qPrintable(QStringLiteral("%1 first %2 times").arg(track).arg(n)));
    }
}

void TestPlayer::preparationOfAnotherEntryIsNotUsed()
{
    // A preparation that no longer fits (another key, or the tracks changed in the last second)
    // is dropped; the entry draws as always, and a later start does not reuse the old pick.
    FakeMediaDevice device;
    Player player(device);
    // One copy differs only in key, the other only in its tracks, so neither matches the
    // preparation made for e.
    const DueEntry e = entry({"1", "2", "3"}, 1, 2);
    DueEntry other = e;
    other.key = QStringLiteral("9:00:00");
    DueEntry changed = e;
    changed.tracks = QStringList{"3", "4"};

    int notPrepared = 0;
    for (quint32 seed = 1; seed <= 40; ++seed) {
        player.setRandomSeed(seed);
        player.prepareEntry(e, library(), 1000);
        const QString prepared = device.prepared.last().section(u'@', 0, 0);
        QVERIFY(player.loadDueEntry(other, library()));
        player.startCycle();
        // Counts the starts where the other-keyed entry did not begin with the track prepared for
        // e.
        notPrepared += device.played.last() != prepared ? 1 : 0;

        player.prepareEntry(e, library(), 1000);
        // The changed entry may only start with one of its own tracks, C or D, whatever was
        // prepared for the old list.
        QVERIFY(player.loadDueEntry(changed, library()));
        player.startCycle();
        QVERIFY(device.played.last() == "/music/C.mp3" || device.played.last() == "/music/D.wav");
    }
    // Drawn afresh: with three tracks it differs from the prepared one about two times in three.
    QVERIFY2(notPrepared >= 10, qPrintable(QString::number(notPrepared)));
}

void TestPlayer::folderEntryPreparesAListedFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + "/";
    for (const char* name : {"a.mp3", "b.mp3", "c.wav"}) {
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    FakeMediaDevice device;
    Player player(device);
    NameValueList lib = library();
    lib.append("5", folder);
    DueEntry e = entry({"5"}, 1, 2);
    e.musicType = 2;
    for (quint32 seed = 1; seed <= 20; ++seed) {
        player.setRandomSeed(seed);
        // Only the two .mp3 files of the folder can be prepared; the .wav is never chosen.
        player.prepareEntry(e, lib, 800);
        const QString prepared = device.prepared.last().section(u'@', 0, 0);
        QVERIFY2(prepared == folder + "/a.mp3" || prepared == folder + "/b.mp3", qPrintable(prepared));
        QVERIFY(player.loadDueEntry(e, lib));
        player.startCycle();
        // The track prepared for the folder entry is the one the start opens.
        QCOMPARE(device.played.last(), prepared);
    }

    // A folder without .mp3 files prepares nothing.
    lib.setValue("5", folder + "nothing-here/");
    device.prepared.clear();
    player.prepareEntry(e, lib, 800);
    QVERIFY(device.prepared.isEmpty());
}

QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
