// The bells as both programs compose them: a due entry rings through the given device and is
// journaled under the program's name; a runtime built after another one was killed takes over
// from its last sign (the entry it missed rings late); a data file changed by another program
// is followed; with the health checks composed in, a bell's start line says what was wrong
// with its output.
#include "runtime/core/BellRuntime.h"

#include "health/core/HealthCore.h"
#include "health/core/Pause.h"
#include "health/core/SoundMonitor.h"
#include "health/core/StatusProbe.h"
#include "journal/core/History.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/LookBack.h"
#include "library/core/Library.h"
#include "playback/core/Zones.h"
#include "schedule/core/DataFollower.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHealthSources.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace lq;

namespace {

QDateTime at(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2024, 5, 6), QTime(h, m, s, ms));
}

struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    test::FakeClock clock{at(7, 59, 0)};
    test::FakeMediaDevice device;
    QString track;

    void schedule(const QString& key)
    {
        track = dir.filePath(QStringLiteral("a.wav"));
        QVERIFY(test::writeFileBytes(track, "a"));
        Library lib(folder);
        lib.addFiles({track});
        QVERIFY(ini::writeString(folder.timeMusicList(), QStringLiteral("Time"), key,
                                 QStringLiteral("1,1,") + lib.musicLib().nameAt(0)));
        QVERIFY(ini::writeString(folder.timeMusicList(), QStringLiteral("TimeParams"), key, QStringLiteral("1,1,1,0,,")));
    }
    QList<journal::Record> journalLines() const
    {
        return journal::readJournal(journal::journalPath(folder), 1);
    }
};

QStringList events(const QList<journal::Record>& records)
{
    QStringList out;
    for (const journal::Record& r : records)
        out << (r.event + u' ' + (r.key.isEmpty() ? r.note : r.key));
    return out;
}


// Config.ini changed as another program changes it (not through this process's own store): `from`
// replaced by `to`, with a new time stamp; true once the ringer's follower has read it again.
bool changeConfigElsewhere(BellRuntime& bells, const QString& config, const QByteArray& from,
                           const QByteArray& to)
{
    QSignalSpy reloaded(&bells.follower(), &DataFollower::configReloaded);
    QByteArray bytes = test::fileBytes(config);
    if (!bytes.contains(from))
        return false;
    bytes.replace(from, to);
    QTest::qWait(1100); // a new time stamp, on file systems that count whole seconds
    return test::writeFileBytes(config, bytes) && reloaded.wait(5000);
}

} // namespace

class BellRuntimeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ringsAndJournalsUnderTheProgramsName()
    {
        Rig r;
        r.schedule(QStringLiteral("8:00:00"));
        {
            BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"));
            bells.loadData();
            r.clock.set(at(7, 59, 59, 505));
            bells.scheduler().tick();
            r.clock.set(at(8, 0, 0, 5));
            r.device.firstSample = at(8, 0, 0, 40);
            bells.scheduler().tick();
            QCOMPARE(r.device.played, QStringList{r.track});
            QVERIFY(bells.journal().flush());
        }
        const QList<journal::Record> lines = r.journalLines();
        QCOMPARE(events(lines), (QStringList{"program-start test program", "start 8:00:00", "cut-off 8:00:00",
                                             "program-end "}));
        QCOMPARE(lines[1].lateMs, std::optional<qint64>(40));
    }

    // A bell in two zones rings on the outputs of both, at the entry's volume, and its start
    // line (a test ring's too) says where it rang and where it failed.
    void ringsInItsZonesAndJournalsEachOutput_data()
    {
        QTest::addColumn<bool>("test");
        QTest::newRow("due bell") << false;
        QTest::newRow("test ring") << true;
    }
    void ringsInItsZonesAndJournalsEachOutput()
    {
        QFETCH(bool, test);
        Rig r;
        r.schedule(QStringLiteral("8:00:00"));
        Zones zones(r.folder.config());
        QVERIFY(zones.set(QStringLiteral("教学楼"), {*OutputAddress::parse(QStringLiteral("out-a"))}));
        QVERIFY(zones.set(QStringLiteral("操场"), {*OutputAddress::parse(QStringLiteral("out-b"))}));
        QVERIFY(zones.set(QStringLiteral("宿舍"), {*OutputAddress::parse(QStringLiteral("out-c"))}));
        QVERIFY(ScheduleFile(r.folder.timeMusicList())
                    .save(QStringLiteral("8:00:00"),
                          TimeValue{ini::readString(r.folder.timeMusicList(), QStringLiteral("Time"),
                                                    QStringLiteral("8:00:00"), {})},
                          TimeParams::parse(QStringLiteral("1,1,1,0,,")),
                          EntryRouting{{QStringLiteral("教学楼"), QStringLiteral("操场")}, 60}));
        std::map<QString, test::FakeMediaDevice*> outputs;
        auto factory = [&outputs](const OutputAddress& output) -> std::unique_ptr<MediaDevice> {
            auto fake = std::make_unique<test::FakeMediaDevice>();
            if (output.sink == u"out-b")
                fake->openFailure = QStringLiteral("sink gone");
            fake->firstSample = at(8, 0, 0, output.sink == u"out-a" ? 3 : 9);
            outputs[output.sink] = fake.get();
            return fake;
        };
        {
            BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"), nullptr, {},
                              factory);
            bells.loadData();
            if (test) {
                r.clock.set(at(8, 0, 0));
                QVERIFY(bells.testRing(QStringLiteral("8:00:00")));
            } else {
                r.clock.set(at(7, 59, 59, 505));
                bells.scheduler().tick();
                r.clock.set(at(8, 0, 0, 5));
                bells.scheduler().tick();
            }
            QTRY_VERIFY_WITH_TIMEOUT(
                outputs.count(QStringLiteral("out-a")) && !outputs["out-a"]->played.isEmpty(), 5000);
            QCOMPARE(outputs["out-a"]->played, QStringList{r.track});
            QCOMPARE(outputs["out-a"]->routes.last(), QStringLiteral("@60"));
            QVERIFY(!outputs.count(QStringLiteral("out-c")));
            QVERIFY(r.device.played.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(
                !r.journalLines().isEmpty() && bells.journal().flush() && r.journalLines().size() >= 2, 5000);
        }
        const QList<journal::Record> lines = r.journalLines();
        QCOMPARE(lines[1].event, test ? journal::event::kTestStart : journal::event::kStart);
        QCOMPARE(lines[1].note, QStringLiteral("rang out-a; failed out-b (sink gone)"));
        if (!test)
            QCOMPARE(lines[1].lateMs, std::optional<qint64>(3));
    }

    // Where a bell rings is decided by what was loaded, never by a read of the files in its
    // second: a file gone or unreadable just then must not send it to every output. Zones
    // changed here or by another program count from the next bell on.
    void aBellsRoutingIsHeldNotReadAtItsSecond_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("rings");
        const QStringList asLoaded{QStringLiteral("out-a"), QStringLiteral("out-b")};
        const QStringList moved{QStringLiteral("out-b"), QStringLiteral("out-d")};
        QTest::newRow("schedule file gone at the second") << "schedule gone" << asLoaded;
        QTest::newRow("config gone at the second") << "config gone" << asLoaded;
        QTest::newRow("zone changed by this program") << "zone here" << moved;
        QTest::newRow("zone changed by another program") << "zone elsewhere" << moved;
    }
    void aBellsRoutingIsHeldNotReadAtItsSecond()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, rings);
        Rig r;
        r.schedule(QStringLiteral("8:00:00"));
        Zones zones(r.folder.config());
        QVERIFY(zones.set(QStringLiteral("教学楼"), {*OutputAddress::parse(QStringLiteral("out-a"))}));
        QVERIFY(zones.set(QStringLiteral("操场"), {*OutputAddress::parse(QStringLiteral("out-b"))}));
        QVERIFY(zones.set(QStringLiteral("宿舍"), {*OutputAddress::parse(QStringLiteral("out-c"))}));
        const QString key = QStringLiteral("8:00:00");
        QVERIFY(ScheduleFile(r.folder.timeMusicList())
                    .save(key, TimeValue{ini::readString(r.folder.timeMusicList(), QStringLiteral("Time"), key, {})},
                          TimeParams::parse(QStringLiteral("1,1,1,0,,")),
                          EntryRouting{{QStringLiteral("教学楼"), QStringLiteral("操场")}, 60}));
        std::map<QString, test::FakeMediaDevice*> outputs;
        auto factory = [&outputs](const OutputAddress& output) -> std::unique_ptr<MediaDevice> {
            auto fake = std::make_unique<test::FakeMediaDevice>();
            outputs[output.sink] = fake.get();
            return fake;
        };
        BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"), nullptr, {}, factory);
        bells.loadData();
        auto tick = [&] {
            bells.scheduler().tick();
            Q_EMIT bells.scheduler().ticked(r.clock.now());
        };
        r.clock.set(at(7, 59, 58, 5));
        tick();
        if (change == u"schedule gone") {
            QVERIFY(QFile::remove(r.folder.timeMusicList()));
        } else if (change == u"config gone") {
            QVERIFY(QFile::remove(r.folder.config()));
        } else if (change == u"zone here") {
            QVERIFY(zones.set(QStringLiteral("教学楼"), {*OutputAddress::parse(QStringLiteral("out-d"))}));
            tick(); // the tick after it, never the bell's own
        } else {
            QVERIFY(changeConfigElsewhere(bells, r.folder.config(), "=out-a", "=out-d"));
        }
        r.clock.set(at(7, 59, 59, 505));
        tick();
        r.clock.set(at(8, 0, 0, 5));
        tick();
        QStringList rang;
        for (const auto& [sink, device] : outputs)
            if (!device->played.isEmpty())
                rang << sink;
        QCOMPARE(rang, rings);
        for (const QString& sink : rings)
            QCOMPARE(outputs[sink]->routes.last(), QStringLiteral("@60"));
        QVERIFY(r.device.played.isEmpty());
    }

    // The sound warning names the zones' sinks the server does not list, from the zones the
    // ringer holds: read at its start, after the tick that follows a change stored here, and
    // when another program changed Config.ini.
    void theZonesHeldAreTheZonesWarnedOf_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("warning");
        QTest::newRow("as started") << "" << "分区输出不在：lqyard";
        QTest::newRow("zone changed by this program") << "zone here" << "分区输出不在：lqgym";
        QTest::newRow("zone changed by another program") << "zone elsewhere" << "分区输出不在：lqgym";
    }
    void theZonesHeldAreTheZonesWarnedOf()
    {
        QFETCH(QString, change);
        QFETCH(QString, warning);
        Rig r;
        Zones zones(r.folder.config());
        QVERIFY(zones.set(QStringLiteral("教学楼"), {*OutputAddress::parse(QStringLiteral("speakers"))}));
        QVERIFY(zones.set(QStringLiteral("操场"), {*OutputAddress::parse(QStringLiteral("lqyard"))}));
        auto owned = std::make_unique<test::FakeSoundSource>();
        owned->set(test::soundWith(QStringLiteral("speakers"),
                                   {{QStringLiteral("speakers"), QStringLiteral("Speakers"), false, 80}}));
        auto factory = [](const OutputAddress&) -> std::unique_ptr<MediaDevice> {
            return std::make_unique<test::FakeMediaDevice>();
        };
        BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"), nullptr,
                          {std::move(owned), std::make_unique<test::FakeKernelClockSource>(),
                           std::make_unique<test::FakeNtpSyncSource>()},
                          factory);
        bells.loadData();
        health::SoundMonitor& monitor = bells.health()->sound();
        bells.health()->start();
        QTRY_VERIFY_WITH_TIMEOUT(monitor.hasState() && !monitor.isChecking(), 5000);
        r.clock.set(at(7, 0, 0, 5));
        if (change == u"zone here") {
            QVERIFY(zones.set(QStringLiteral("操场"), {*OutputAddress::parse(QStringLiteral("lqgym"))}));
            QCOMPARE(monitor.warning(), QStringLiteral("分区输出不在：lqyard"));
            bells.scheduler().tick();
            Q_EMIT bells.scheduler().ticked(r.clock.now());
        } else if (change == u"zone elsewhere") {
            QVERIFY(changeConfigElsewhere(bells, r.folder.config(), "=lqyard", "=lqgym"));
        }
        QCOMPARE(monitor.warning(), warning);
    }

    // A Snapcast player sounds a bell a buffer after it is written: with such an output in a
    // zone the bell is got ready two seconds ahead, else one; zones stored later count too.
    void readiedAheadByTheOutputsItRingsOn_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("setLater");
        QTest::addColumn<QString>("prepared");
        QTest::newRow("sink") << "out-a" << false << "@995";
        QTest::newRow("snapcast") << "snapcast:127.0.0.1:1705/bells" << false << "@1995";
        QTest::newRow("snapcast stored while running") << "snapcast:127.0.0.1:1705/bells" << true << "@1995";
    }
    void readiedAheadByTheOutputsItRingsOn()
    {
        QFETCH(QString, output);
        QFETCH(bool, setLater);
        QFETCH(QString, prepared);
        Rig r;
        r.schedule(QStringLiteral("8:00:00"));
        Zones zones(r.folder.config());
        if (!setLater)
            QVERIFY(zones.set(QStringLiteral("yard"), {*OutputAddress::parse(output)}));
        std::map<QString, test::FakeMediaDevice*> outputs;
        auto factory = [&outputs](const OutputAddress& address) -> std::unique_ptr<MediaDevice> {
            auto fake = std::make_unique<test::FakeMediaDevice>();
            outputs[address.toString()] = fake.get();
            return fake;
        };
        BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"), nullptr, {}, factory);
        bells.loadData();
        auto tick = [&](const QDateTime& t) {
            r.clock.set(t);
            bells.scheduler().tick();
            Q_EMIT bells.scheduler().ticked(r.clock.now());
        };
        tick(at(7, 59, 57, 5));
        if (setLater) {
            QVERIFY(zones.set(QStringLiteral("yard"), {*OutputAddress::parse(output)}));
            tick(at(7, 59, 57, 505));
        }
        tick(at(7, 59, 58, 5));
        tick(at(7, 59, 59, 5));
        QVERIFY(outputs.count(output));
        const QStringList& got = outputs[output]->prepared;
        QVERIFY2(!got.isEmpty() && got.first().endsWith(prepared), qPrintable(got.join(u' ')));
    }

    void aBellHeardWithAGapIsJournaledAsAFault()
    {
        Rig r;
        r.schedule(QStringLiteral("8:00:00"));
        {
            BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"));
            bells.loadData();
            r.clock.set(at(8, 0, 0, 5));
            r.device.firstSample = at(8, 0, 0, 10);
            bells.scheduler().tick();
            r.clock.set(at(8, 0, 0, 900));
            r.device.starve(640, QStringLiteral("not fed in time"));
            r.device.endTrackNow();
            QVERIFY(bells.journal().flush());
        }
        QList<journal::Record> gaps;
        for (const journal::Record& line : r.journalLines()) {
            if (line.event == journal::event::kGap)
                gaps << line;
        }
        QCOMPARE(gaps.size(), 1);
        QCOMPARE(gaps[0].key, QStringLiteral("8:00:00"));
        QCOMPARE(gaps[0].when, at(8, 0, 0));
        QCOMPARE(gaps[0].tracks, QStringList{r.track});
        QCOMPARE(gaps[0].note, QStringLiteral("sound ran dry, 640 ms late: not fed in time"));
        QVERIFY(gaps[0].isFault(std::nullopt));
    }

    void takesOverFromTheRingerBefore()
    {
        Rig r;
        r.schedule(QStringLiteral("8:00:00"));
        {
            // The ringer before journaled its start and was killed just before 8:00:00.
            journal::Journal j(std::make_unique<journal::FileJournalWriter>(journal::journalPath(r.folder)));
            j.record({at(7, 59, 59, 900), journal::event::kProgramStart, {}, std::nullopt, {}, QStringLiteral("before")});
        }
        r.clock.set(at(8, 0, 20, 5));
        BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("after"));
        bells.loadData();
        r.device.firstSample = at(8, 0, 20, 30);
        bells.scheduler().tick();
        QCOMPARE(r.device.played, QStringList{r.track});
        QVERIFY(bells.journal().flush());
        const QList<journal::Record> lines = r.journalLines();
        QCOMPARE(events(lines), (QStringList{"program-start before", "program-start after", "start 8:00:00"}));
        QCOMPARE(lines[2].lateMs, std::optional<qint64>(20030));
    }

    // A bell the user's pause held back while no ringer ran is journaled as the running ringer
    // would have: silent, "paused", and no fault; the one after the pause ended was missed.
    void pausedWhileDownIsSilentNotMissed()
    {
        Rig r;
        r.schedule(QStringLiteral("8:00:00"));
        QVERIFY(ini::writeString(r.folder.timeMusicList(), QStringLiteral("Time"), QStringLiteral("8:02:00"),
                                 ini::readString(r.folder.timeMusicList(), QStringLiteral("Time"),
                                                 QStringLiteral("8:00:00"), QString())));
        QVERIFY(ini::writeString(r.folder.timeMusicList(), QStringLiteral("TimeParams"), QStringLiteral("8:02:00"),
                                 QStringLiteral("1,1,1,0,,")));
        QVERIFY(health::writePause(r.folder.config(), {true, at(8, 1, 0)}));
        {
            journal::Journal j(std::make_unique<journal::FileJournalWriter>(journal::journalPath(r.folder)));
            j.record({at(7, 50, 0), journal::event::kProgramStart, {}, std::nullopt, {}, QStringLiteral("before")});
        }
        r.clock.set(at(8, 5, 0, 5));
        {
            BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("after"), nullptr,
                              {std::make_unique<test::FakeSoundSource>(), std::make_unique<test::FakeKernelClockSource>(),
                               std::make_unique<test::FakeNtpSyncSource>()});
            // As both programs start: the data, the health checks (the pause among them), then
            // the first tick.
            bells.loadData();
            bells.health()->start();
            bells.scheduler().tick();
            QCoreApplication::processEvents();
            QVERIFY(bells.journal().flush());
        }
        QStringList got;
        for (const journal::Record& line : r.journalLines())
            if (line.event == journal::event::kSilent || line.event == journal::event::kMissed)
                got << line.event + u' ' + line.key + u' ' + line.note.section(u' ', 0, 2);
        QCOMPARE(got, (QStringList{"silent 8:00:00 paused", "missed 8:02:00 no ringer running"}));
        QVERIFY(r.device.played.isEmpty());
    }

    void followsTheDataFiles()
    {
        Rig r;
        r.schedule(QStringLiteral("8:00:00"));
        BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"));
        bells.loadData();
        QCOMPARE(bells.scheduler().timeList().count(), 1);
        QSignalSpy reloaded(&bells.follower(), &DataFollower::timeMusicListReloaded);
        // As another program writes it: not through this process's store.
        QByteArray bytes = test::fileBytes(r.folder.timeMusicList());
        const qsizetype params = bytes.indexOf("[TimeParams]");
        QVERIFY(params > 0);
        bytes.insert(params, "9:00:00=1,1,1\r\n");
        QTest::qWait(1100); // a new time stamp, on file systems that count whole seconds
        QVERIFY(test::writeFileBytes(r.folder.timeMusicList(), bytes));
        QVERIFY(reloaded.wait(5000));
        QCOMPARE(bells.scheduler().timeList().count(), 2);
    }

    void startLineSaysWhatIsWrongWithTheOutput_data()
    {
        using health::SinkInfo;
        QTest::addColumn<health::SoundState>("sound");
        QTest::addColumn<QString>("chosen"); // Config.ini's [Output] Sink; empty: the default
        QTest::addColumn<QString>("note");   // the start line's note
        const SinkInfo speakers{QStringLiteral("speakers"), QStringLiteral("Speakers"), false, 80};
        const SinkInfo speakersMuted{QStringLiteral("speakers"), QStringLiteral("Speakers"), true, 80};
        const SinkInfo speakersQuiet{QStringLiteral("speakers"), QStringLiteral("Speakers"), false, 5};
        const SinkInfo hall{QStringLiteral("hall"), QStringLiteral("Hall"), false, 100};
        const SinkInfo hallMuted{QStringLiteral("hall"), QStringLiteral("Hall"), true, 100};
        const QString speakersName = QStringLiteral("speakers");
        QTest::newRow("default output fine: nothing to say")
            << test::soundWith(speakersName, {speakers, hall}) << QString() << QString();
        QTest::newRow("default output muted")
            << test::soundWith(speakersName, {speakersMuted, hall}) << QString() << QStringLiteral("muted");
        QTest::newRow("default output too quiet")
            << test::soundWith(speakersName, {speakersQuiet}) << QString() << QStringLiteral("volume 5 %");
        QTest::newRow("chosen output muted, default loud")
            << test::soundWith(speakersName, {speakers, hallMuted}) << QStringLiteral("hall") << QStringLiteral("muted");
        QTest::newRow("chosen output loud, default muted")
            << test::soundWith(speakersName, {speakersMuted, hall}) << QStringLiteral("hall") << QString();
        QTest::newRow("chosen output gone: the default plays")
            << test::soundWith(speakersName, {speakers}) << QStringLiteral("hall")
            << QStringLiteral("chosen output hall missing, default used");
        QTest::newRow("chosen output gone, default muted")
            << test::soundWith(speakersName, {speakersMuted}) << QStringLiteral("hall")
            << QStringLiteral("chosen output hall missing, default used, muted");
    }

    void startLineSaysWhatIsWrongWithTheOutput()
    {
        // A bell rung into a muted or vanished output is heard by nobody: its own journal line
        // must say so, not only a sound line that may lie far back or rotated away.
        QFETCH(health::SoundState, sound);
        QFETCH(QString, chosen);
        QFETCH(QString, note);
        Rig r;
        r.schedule(QStringLiteral("8:00:00"));
        if (!chosen.isEmpty())
            QVERIFY(health::writeChosenSink(r.folder.config(), chosen));
        auto source = std::make_unique<test::FakeSoundSource>();
        source->set(sound);
        {
            BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"), nullptr,
                              {std::move(source), std::make_unique<test::FakeKernelClockSource>(),
                               std::make_unique<test::FakeNtpSyncSource>()});
            bells.loadData();
            health::SoundMonitor& monitor = bells.health()->sound();
            bells.health()->start();
            QTRY_VERIFY_WITH_TIMEOUT(monitor.hasState() && !monitor.isChecking(), 5000);
            QCOMPARE(monitor.chosenSink(), chosen);
            r.clock.set(at(7, 59, 59, 505));
            bells.scheduler().tick();
            // No reading is under way at the bell: the start line takes the last one.
            QTRY_VERIFY_WITH_TIMEOUT(!monitor.isChecking(), 5000);
            r.clock.set(at(8, 0, 0, 5));
            r.device.firstSample = at(8, 0, 0, 30);
            bells.scheduler().tick();
            QCOMPARE(r.device.played, QStringList{r.track});
            QVERIFY(bells.journal().flush());
        }
        QList<journal::Record> starts;
        for (const journal::Record& line : r.journalLines()) {
            if (line.event == journal::event::kStart)
                starts << line;
        }
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0].key, QStringLiteral("8:00:00"));
        QCOMPARE(starts[0].lateMs, std::optional<qint64>(30));
        QCOMPARE(starts[0].note, note);
    }

    void theSoundServerIsLeftAloneAroundABellsStart()
    {
        // Each reading is a new connection to the sound server, served on the thread that opens
        // the bell's stream: none from the bell's announcement until after its start, and what
        // was asked meanwhile (here the server's event for the bell's own stream) comes after.
        Rig r;
        r.schedule(QStringLiteral("8:00:00"));
        auto owned = std::make_unique<test::FakeSoundSource>();
        test::FakeSoundSource* source = owned.get();
        source->set(test::soundWith(QStringLiteral("speakers"),
                                    {{QStringLiteral("speakers"), QStringLiteral("Speakers"), false, 80}}));
        BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"), nullptr,
                          {std::move(owned), std::make_unique<test::FakeKernelClockSource>(),
                           std::make_unique<test::FakeNtpSyncSource>()});
        bells.loadData();
        health::SoundMonitor& monitor = bells.health()->sound();
        bells.health()->start();
        QTRY_VERIFY_WITH_TIMEOUT(monitor.hasState() && !monitor.isChecking(), 5000);
        const int before = source->reads;

        r.clock.set(at(7, 59, 59, 505));
        bells.scheduler().tick(); // the announcement
        r.clock.set(at(8, 0, 0, 5));
        bells.scheduler().tick();
        QCOMPARE(r.device.played, QStringList{r.track});
        source->fireChange();
        QTest::qWait(2 * 200 + 100); // the event's settling delay, twice over
        QCOMPARE(int(source->reads), before);
        QVERIFY(monitor.isQuiet());
        // After the window: one reading for all that was asked.
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isQuiet() && !monitor.isChecking(), 5000);
        QCOMPARE(int(source->reads), before + 1);
        // Between bells the server's events are read as they come.
        source->fireChange();
        QTRY_COMPARE_WITH_TIMEOUT(int(source->reads), before + 2, 5000);
    }
};

QTEST_GUILESS_MAIN(BellRuntimeTest)
#include "tst_bellruntime.moc"
