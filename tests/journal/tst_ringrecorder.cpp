// The ring journal of a simulated day: the real due check and player on a fake clock and a fake
// device, the recorder listening to them, and the lines it writes for every kind of outcome.
// Also: a journal that cannot be written (or hangs) leaves the due check's timing alone.
#include "calendar/core/Holidays.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/RecordingCommandRunner.h"
#include "journal/core/RingRecorder.h"
#include "journal/core/TestRing.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "system/core/ShutdownScheduler.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeJournalWriter.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lq;
using namespace lq::journal;

namespace {

// One timetable entry as a test writes it: `key` names it in both the Time and TimeParams sections
// of the time-music list, and the rig swaps track words in `value` for library numbers before
// writing.
struct Entry
{
    QString key;
    QString value;  // "Time": enabled, exempt, tracks (as names of files below, numbered by the rig)
    QString params; // "TimeParams"
};

// The tracks a test can use: files that exist, one that does not, a folder with files and an
// empty folder. Entries name them by these words; the rig puts them in the library.
const QStringList kTracks = {"a.wav", "b.wav", "long.wav", "gone.wav", "full/", "empty/"};

// Takes "H:mm:ss" or, when the text has a dot, "H:mm:ss.zzz", so "8:00:00.037" keeps its
// milliseconds and "7:59:50" needs none; a text matching neither trips the assert.
QDateTime at(const QString& hms) // on Monday 2024-05-06
{
    const QTime t = QTime::fromString(hms, hms.contains(u'.') ? QStringLiteral("H:mm:ss.zzz")
                                                              : QStringLiteral("H:mm:ss"));
    Q_ASSERT(t.isValid());
    return QDateTime(QDate(2024, 5, 6), t);
}

// Builds a data folder, library, due check and player on a fake clock and device, and optionally a
// journal and recorder on top; members are built in declaration order, so `dir` precedes `folder`
// and `device` precedes `player`, each of which uses the one before it.
struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    test::FakeClock clock{at("7:59:50")};
    test::FakeMediaDevice device;
    Player player{device};
    std::unique_ptr<Holidays> holidays;
    std::unique_ptr<Library> library;
    std::unique_ptr<Scheduler> scheduler;
    std::shared_ptr<test::FakeJournalWriter::Lines> lines =
        std::make_shared<test::FakeJournalWriter::Lines>();
    std::unique_ptr<Journal> journal;
    std::unique_ptr<RingRecorder> recorder;
    QMap<QString, QString> number; // track word -> library number

    // Without a writer the journal gets a FakeJournalWriter appending to `lines`, which readable()
    // reads back; with `record` false no journal or recorder exists at all.
    Rig(const QList<Entry>& entries, const QStringList& holidayLines,
        std::unique_ptr<JournalWriter> writer = {}, bool record = true)
    {
        // `m` ends in '/', so a word like "full/" appended to it gives the folder's path and
        // "full/x.mp3" a file inside it.
        const QString m = dir.filePath("music/");
        QVERIFY(test::writeFileBytes(m + "a.wav", "a"));
        QVERIFY(test::writeFileBytes(m + "b.wav", "b"));
        QVERIFY(test::writeFileBytes(m + "long.wav", "l"));
        QVERIFY(test::writeFileBytes(m + "full/x.mp3", "x"));
        // Created with no files in it, for the empty-folder case.
        QVERIFY(QDir().mkpath(m + "empty"));
        library = std::make_unique<Library>(folder);
        // "gone.wav" is added to the library like the rest although no file was written for it.
        for (const QString& t : kTracks) {
            if (t.endsWith(u'/'))
                library->addFolder(m + t.chopped(1));
            else
                library->addFiles({m + t});
            // Reads the name of the library's last item right after each add, so each word maps to
            // what that add appended.
            number[t] = library->musicLib().nameAt(library->musicLib().count() - 1);
        }
        for (const Entry& e : entries) {
            QString value = e.value;
            // Replaces every known word by its number; a word outside kTracks, such as "c.wav", is
            // written as it stands.
            for (auto it = number.cbegin(); it != number.cend(); ++it)
                value.replace(it.key(), it.value());
            ini::writeString(folder.timeMusicList(), QStringLiteral("Time"), e.key, value);
            ini::writeString(folder.timeMusicList(), QStringLiteral("TimeParams"), e.key, e.params);
        }
        // A holiday line is split at its first '=': the part before is the key and everything
        // after it the value, so "5-1=5-7" becomes key "5-1", value "5-7".
        for (const QString& line : holidayLines)
            ini::writeString(folder.config(), QStringLiteral("Holiday"), line.section(u'=', 0, 0),
                             line.section(u'=', 1));
        // Holidays and library are loaded before the Scheduler is built, since it is given
        // references to both, and reloadTimeList runs only after the entry files are written so it
        // reads them.
        holidays = std::make_unique<Holidays>(folder);
        holidays->reload();
        library->load();
        scheduler = std::make_unique<Scheduler>(clock, folder, player, *holidays, *library);
        scheduler->reloadTimeList();
        // The baseline rig stops here; readable() needs the journal and is not used on it.
        if (!record)
            return;
        journal = std::make_unique<Journal>(writer ? std::move(writer)
                                                   : std::make_unique<test::FakeJournalWriter>(lines));
        // The recorder is attached only after the scheduler exists, so it watches a scheduler that
        // has already read its time list.
        recorder = std::make_unique<RingRecorder>(*journal, clock, device, player);
        recorder->watch(*scheduler, *holidays, folder);
    }

    // Ticks as the aligned timer makes them, 5 ms after each half second, up to `to`.
    void runTo(const QDateTime& to)
    {
        // Starts at the first aligned tick after now: from 7:59:50.000 the offset is -0+505,
        // giving 7:59:50.505; from 8:00:00.037 it is -37+505=468, giving 8:00:00.505; from
        // 8:00:00.600 it is -100+505, giving 8:00:01.005.
        QDateTime t = clock.now();
        t = t.addMSecs(-t.time().msec() % 500 + 505);
        while (t <= to) {
            clock.set(t);
            scheduler->tick();
            t = t.addMSecs(500);
        }
        // The clock ends exactly at `to`, even between ticks, so a "heard" or "end" step happens
        // at its own instant and the next runTo starts from there.
        clock.set(to);
    }

    // Each line as "due-time event key late tracks(count) note", in the words a reader checks.
    QStringList readable()
    {
        // Runs the queued held-back work first; otherwise its lines would be missing from the
        // flush.
        QCoreApplication::processEvents(); // the queued held-back seconds
        // A journal that cannot drain gives one marker line, so the comparison fails with a
        // readable reason instead of a partial list.
        if (!journal->flush())
            return {QStringLiteral("<journal did not drain>")};
        QStringList out;
        for (const QString& l : lines->snapshot()) {
            // Lines that parseLine rejects are kept with a prefix so a malformed line shows up in
            // the comparison.
            const std::optional<Record> r = parseLine(l);
            if (!r) {
                out << QStringLiteral("<unreadable> ") + l;
                continue;
            }
            QStringList names;
            // Only file names are kept, so the expected text does not depend on the temporary
            // folder.
            for (const QString& p : r->tracks)
                names << QFileInfo(p).fileName();
            QString note = r->note;
            // Paths in notes lose the temporary music folder the same way, e.g. "file missing:
            // …/gone.wav".
            note.replace(dir.filePath("music/"), QStringLiteral("…/"));
            // Fixed columns first, absent values shown as "-", then tracks and note only when
            // present; for example "8:00:00 start 8:00:00 37 a.wav".
            QStringList parts{r->when.time().toString(QStringLiteral("H:mm:ss")), r->event,
                              r->key.isEmpty() ? QStringLiteral("-") : r->key,
                              r->lateMs ? QString::number(*r->lateMs) : QStringLiteral("-")};
            if (!names.isEmpty())
                parts << names.join(u',');
            if (!note.isEmpty())
                parts << note;
            out << parts.join(u' ');
        }
        return out;
    }
};

} // namespace

// Data-driven slots: each `_data` slot fills rows that the slot of the same name runs one by one
// against a fresh Rig.
class RingRecorderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Steps: "H:mm:ss.zzz tick" runs the due check up to then; "… heard" makes the device report
    // the open track's first sample at that instant; "… end" ends the open track (the player's
    // poll sees it); "… jump" is one tick after a stall; "… broken TEXT" makes the open track fail with TEXT;
    // "… fail-open TEXT" makes the next open fail; "… ring KEY" starts a test ring of that entry.
    void simulatedDay_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QStringList>("holidays");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");

        // An empty holiday list for the rows that need no holidays.
        const QStringList none;
        // Two tracks over two passes take four "end" steps, and the end line lists all four plays;
        // the lateness 37 is 8:00:00.037 heard minus the 8:00:00 due time.
        QTest::newRow("started, heard 37 ms late, ended after two passes")
            << QList<Entry>{{"8:00:00", "1,1,a.wav,b.wav", "2,1,1,0,,"}} << none
            << QStringList{"8:00:00.005 tick", "8:00:00.037 heard", "8:00:01 end", "8:00:02 end",
                           "8:00:03 end",      "8:00:04 end",       "8:00:10 tick"}
            << QStringList{"8:00:00 start 8:00:00 37 a.wav",
                           "8:00:00 end 8:00:00 - a.wav,b.wav,a.wav,b.wav 2 passes"};
        // No "heard" step, so the device never reports a first sample and the lateness column
        // stays "-".
        QTest::newRow("a device that cannot tell: lateness unknown")
            << QList<Entry>{{"8:00:00", "1,1,a.wav", "1,1,1,0,,"}} << none
            << QStringList{"8:00:00.005 tick", "8:00:03 end"}
            << QStringList{"8:00:00 start 8:00:00 - a.wav", "8:00:00 end 8:00:00 - a.wav 1 passes"};
        // The first entry's second field is 0 and it is silenced by the holiday; the second's is 1
        // and it plays, heard 10 ms after 8:00:05.
        QTest::newRow("silent in a holiday, the exempt one plays")
            << QList<Entry>{{"8:00:00", "1,0,a.wav", "1,1,1,0,,"}, {"8:00:05", "1,1,b.wav", "1,1,1,0,,"}}
            << QStringList{"5-1=5-7"} << QStringList{"8:00:05.005 tick", "8:00:05.010 heard", "8:00:06 end"}
            << QStringList{"8:00:00 silent 8:00:00 - holiday", "8:00:05 start 8:00:05 10 b.wav",
                           "8:00:05 end 8:00:05 - b.wav 1 passes"};
        // Five entries, each silent for its own reason, as its note names; "x" cannot be read as
        // parameters at all.
        QTest::newRow("silent: weekend-only entry on a Monday, disabled, monthly, no parameters")
            << QList<Entry>{{"8:00:01", "1,1,a.wav", "1,1,1,1,0000011,"},
                            {"8:00:02", "0,1,a.wav", "1,1,1,0,,"},
                            {"8:00:03", "1,1,a.wav", "1,1,1,2,0000000000000000000000000000001,"},
                            {"8:00:04", "1,1,a.wav", "1,1,1,3,2024-05-07,"},
                            {"8:00:05", "1,1,a.wav", "x"}}
            << none << QStringList{"8:00:10 tick"}
            << QStringList{"8:00:01 silent 8:00:01 - week", "8:00:02 silent 8:00:02 - disabled",
                           "8:00:03 silent 8:00:03 - day rule", "8:00:04 silent 8:00:04 - day rule",
                           "8:00:05 silent 8:00:05 - no parameters"};
        // The open failure is set before the first tick, so the very first open fails and the note
        // names the missing file.
        QTest::newRow("failed: the file is missing")
            << QList<Entry>{{"8:00:00", "1,1,gone.wav", "1,1,1,0,,"}} << none
            << QStringList{"8:00:00.000 fail-open cannot open", "8:00:01 tick"}
            << QStringList{"8:00:00 failed 8:00:00 - file missing: …/gone.wav"};
        // The first track was heard and ended; the second then fails with the back-end's text, and
        // the failed line lists both tracks.
        QTest::newRow("failed: the back-end refuses a file that exists, after a first track was heard")
            << QList<Entry>{{"8:00:00", "1,1,a.wav,b.wav", "1,1,1,0,,"}} << none
            << QStringList{"8:00:00.005 tick", "8:00:00.020 heard", "8:00:01 end",
                           "8:00:01.500 broken no decoder for b.wav", "8:00:03 tick"}
            << QStringList{"8:00:00 start 8:00:00 20 a.wav",
                           "8:00:00 failed 8:00:00 - a.wav,b.wav back-end error: no decoder for b.wav"};
        // The folder entry has no files to play, so it fails before any start line.
        QTest::newRow("failed: an empty folder")
            << QList<Entry>{{"8:00:00", "1,1,empty/", "1,2,1,0,,"}} << none << QStringList{"8:00:01 tick"}
            << QStringList{"8:00:00 failed 8:00:00 - empty folder"};
        // Long, a, long: one full pass of two tracks plus the third track when the 8:00:02 entry
        // takes over, giving "1 passes done, 3 tracks".
        QTest::newRow("cut off by the next entry in its second pass, which then ends")
            << QList<Entry>{{"8:00:00", "1,1,long.wav,a.wav", "3,1,1,0,,"},
                            {"8:00:02", "1,1,b.wav", "1,1,1,0,,"}}
            << none << QStringList{"8:00:00.005 tick", "8:00:00.050 heard", "8:00:01 end", "8:00:01.500 end",
                                   "8:00:02.005 tick", "8:00:02.045 heard", "8:00:03 end"}
            << QStringList{
                   "8:00:00 start 8:00:00 50 long.wav",
                   "8:00:00 cut-off 8:00:00 - long.wav,a.wav,long.wav 1 passes done, 3 tracks, by 8:00:02",
                   "8:00:02 start 8:00:02 45 b.wav", "8:00:02 end 8:00:02 - b.wav 1 passes"};
        // The entry names the folder, but its lines list x.mp3, the file actually played from it.
        QTest::newRow("a folder entry lists the files it played")
            << QList<Entry>{{"8:00:00", "1,1,full/", "1,2,1,0,,"}} << none
            << QStringList{"8:00:00.005 tick", "8:00:00.015 heard", "8:00:01 end"}
            << QStringList{"8:00:00 start 8:00:00 15 x.mp3", "8:00:00 end 8:00:00 - x.mp3 1 passes"};
        // The bell was heard at 8:00:00.030; the test ring's lateness 200 is 8:00:03.200 minus its
        // 8:00:03 start, not taken from the bell's earlier sample.
        QTest::newRow("a test ring cuts a bell off; the bell's first sample is not taken for the test's")
            << QList<Entry>{{"8:00:00", "1,1,long.wav", "1,1,1,0,,"}, {"9:00:00", "0,1,b.wav", "2,1,1,0,,"}}
            << none << QStringList{"8:00:00.005 tick",  "8:00:00.030 heard", "8:00:03 ring 9:00:00",
                                   "8:00:03.200 heard", "8:00:04 end",       "8:00:05 end"}
            << QStringList{
                   "8:00:00 start 8:00:00 30 long.wav",
                   "8:00:00 cut-off 8:00:00 - long.wav 0 passes done, 1 tracks, by a test ring of 9:00:00",
                   "8:00:03 test-start 9:00:00 200 b.wav", "8:00:03 test-end 9:00:00 - b.wav,b.wav 2 passes"};
        // The entry is disabled and its file missing; the failure is written as test-failed under
        // the entry's key.
        QTest::newRow("a test ring of an entry whose file is missing fails as a test, not as a bell")
            << QList<Entry>{{"9:00:00", "0,1,gone.wav", "1,1,1,0,,"}} << none
            << QStringList{"8:00:03.000 fail-open cannot open", "8:00:03 ring 9:00:00"}
            << QStringList{"8:00:03 test-failed 9:00:00 - file missing: …/gone.wav"};
        // No tracks are played, so both lines come at once with empty track lists.
        QTest::newRow("no passes: started and over at once")
            << QList<Entry>{{"8:00:00", "1,1,a.wav", "0,1,1,0,,"}} << none << QStringList{"8:00:01 tick"}
            << QStringList{"8:00:00 start 8:00:00 -", "8:00:00 end 8:00:00 - 0 passes"};
        // Ticks stop at 7:59:59.505 and resume with one tick at 8:00:03.005; lateness 1100 is
        // 8:00:03.100 heard minus the 8:00:02 due time, and the silent 8:00:00 line keeps its own
        // second.
        QTest::newRow("seconds served late by a catch-up tick keep their own second")
            << QList<Entry>{{"8:00:00", "1,0,a.wav", "1,1,1,0,,"}, {"8:00:02", "1,1,b.wav", "1,1,1,0,,"}}
            << QStringList{"5-6=5-6"}
            << QStringList{"7:59:59.505 tick", "8:00:03.005 jump", "8:00:03.100 heard", "8:00:04 end"}
            << QStringList{"8:00:00 silent 8:00:00 - holiday", "8:00:02 start 8:00:02 1100 b.wav",
                           "8:00:02 end 8:00:02 - b.wav 1 passes"};
        // Only 8:00:02 starts; 8:00:00 and 8:00:01 are written silent with the skip note. "c.wav"
        // has no library number.
        QTest::newRow("a late tick starts only its span's last entry; the ones passed over are journaled")
            << QList<Entry>{{"8:00:00", "1,1,a.wav", "1,1,1,0,,"},
                            {"8:00:01", "1,1,c.wav", "1,1,1,0,,"},
                            {"8:00:02", "1,1,b.wav", "1,1,1,0,,"}}
            << none << QStringList{"7:59:59.505 tick", "8:00:03.005 jump", "8:00:03.100 heard", "8:00:04 end"}
            << QStringList{"8:00:00 silent 8:00:00 - skipped: a later entry fell due in the same late tick",
                           "8:00:01 silent 8:00:01 - skipped: a later entry fell due in the same late tick",
                           "8:00:02 start 8:00:02 1100 b.wav", "8:00:02 end 8:00:02 - b.wav 1 passes"};
    }
    // Each step is "time verb text"; `text` is everything after the second space, so "broken no
    // decoder for b.wav" keeps its spaces.
    void simulatedDay()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QStringList, holidays);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        Rig rig(entries, holidays);
        for (const QString& step : steps) {
            const QDateTime when = at(step.section(u' ', 0, 0));
            const QString what = step.section(u' ', 1, 1);
            const QString text = step.section(u' ', 2);
            if (what == u"tick") {
                rig.runTo(when);
            } else if (what == u"jump") {
                // One late tick serves every second since the last one.
                rig.clock.set(when);
                // Unlike runTo, this ticks once with no aligned ticks in between.
                rig.scheduler->tick();
            } else if (what == u"heard") {
                rig.runTo(when);
                // The first sample is set after the clock reaches the instant, and the wait lets
                // the recorder's probe see it.
                rig.device.firstSample = when;
                // The recorder asks the device every few tens of milliseconds.
                QTest::qWait(3 * RingRecorder::kProbeIntervalMs);
            } else if (what == u"end") {
                rig.runTo(when);
                // Cleared before the track ends, so a later track reports no sound until its own
                // "heard" step.
                rig.device.firstSample = {};
                rig.device.finishTrack();
                // The player only notices the finished or failed track when it polls, as it would
                // on its own timer.
                rig.player.cycleTick();
            } else if (what == u"broken") {
                rig.runTo(when);
                rig.device.failTrack(text);
                rig.player.cycleTick();
            } else if (what == u"ring") {
                // A test ring of entry TEXT, as "试听" and `lingquanctl ring` start one.
                rig.runTo(when);
                // The stored entry must exist; QVERIFY aborts the row otherwise.
                const std::optional<DueEntry> e = storedEntry(rig.folder, text);
                QVERIFY(e);
                // The recorder is told first, then the player loads and starts the entry outside
                // the due check.
                rig.recorder->beginTestRing(text);
                QVERIFY(rig.player.loadDueEntry(*e, rig.library->musicLib()));
                rig.player.startCycle();
            } else if (what == u"fail-open") {
                // Only sets the failure; it applies when the player next opens a track.
                rig.device.openFailure = text;
            } else {
                // An unknown verb fails the row with the step's text.
                QFAIL(qPrintable(step));
            }
        }
        QCOMPARE(rig.readable(), expected);
    }

    // A journal that refuses, hangs or cannot even open its file: the due check starts the same
    // entries at the same instants with the same device calls as with no journal at all, and no
    // tick takes longer for it.
    void anUnwritableJournalLeavesTheDueCheckAlone_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("refusing writer") << "failing";
        QTest::newRow("hung writer") << "blocking";
        QTest::newRow("file in a folder that cannot exist") << "file";
    }
    void anUnwritableJournalLeavesTheDueCheckAlone()
    {
        QFETCH(QString, writer);
        // Covers a holiday silence, a two-track start, a disabled entry, a missing file, an empty
        // folder, two passes and a plain start, all within nine seconds.
        const QList<Entry> entries = {
            {"8:00:00", "1,0,a.wav", "1,1,1,0,,"},  {"8:00:01", "1,1,a.wav,b.wav", "1,1,1,0,,"},
            {"8:00:02", "0,1,a.wav", "1,1,1,0,,"},  {"8:00:03", "1,1,gone.wav", "1,1,1,0,,"},
            {"8:00:04", "1,1,empty/", "1,2,1,0,,"}, {"8:00:05", "1,1,long.wav", "2,1,1,0,,"},
            {"8:00:06", "1,1,b.wav", "1,1,1,0,,"}};
        // Matches the Monday date, so the 8:00:00 entry, not exempt, is silenced.
        const QStringList holidays = {"5-6=5-6"};

        // What a run is compared by: the start signals, the device calls and the slowest tick.
        struct Run
        {
            QStringList starts;
            QStringList calls;
            qint64 slowestTickMs = 0;
        };
        // Ticks every 500 ms from 7:59:59.505 through 8:00:08, doing for each moment what the GUI
        // thread would.
        auto drive = [&](Rig& rig) {
            Run run;
            QObject::connect(rig.scheduler.get(), &Scheduler::entryStarted,
                             [&](const QString& key, const QDateTime& due, const QDateTime& started) {
                                 run.starts << key + u' ' + due.toString(QStringLiteral("H:mm:ss")) + u' ' +
                                                   started.toString(QStringLiteral("H:mm:ss.zzz"));
                             });
            QDateTime t = at("7:59:59.505");
            while (t <= at("8:00:08")) {
                rig.clock.set(t);
                // Everything the GUI thread does for this moment: the tick, the queued work
                // after it, the player's poll.
                QElapsedTimer e;
                e.start();
                rig.scheduler->tick();
                QCoreApplication::processEvents();
                // A playing track is finished only on the .005 ticks, once a second, so both runs
                // end tracks at the same instants.
                if (rig.device.currentMode == MediaDevice::Mode::Playing && t.time().msec() == 5) {
                    rig.device.finishTrack();
                    rig.player.cycleTick();
                }
                // The time covers the tick, the queued work and the finish, so time spent in the
                // journal would show here.
                run.slowestTickMs = qMax(run.slowestTickMs, e.elapsed());
                t = t.addMSecs(500);
            }
            // The two rigs use different temporary folders; replacing the path lets their device
            // calls compare equal.
            for (QString call : rig.device.calls)
                run.calls << call.replace(rig.dir.path(), QStringLiteral("<folder>"));
            return run;
        };

        // `record` false: no journal and no recorder, the timing and calls the journaled run must
        // match.
        Rig plain(entries, holidays, {}, false);
        const Run baseline = drive(plain);
        // At least two starts, so the comparison does not pass on an empty list.
        QVERIFY(baseline.starts.size() >= 2);

        // Each row's writer writes to `store`, not the rig's `lines`.
        std::unique_ptr<JournalWriter> w;
        auto store = std::make_shared<test::FakeJournalWriter::Lines>();
        QTemporaryDir blocker;
        if (writer == u"failing") {
            w = std::make_unique<test::FakeJournalWriter>(store, true);
        } else if (writer == u"blocking") {
            w = std::make_unique<test::FakeJournalWriter>(store, false, 400);
        } else {
            // A folder whose place is taken by a file: no one, root included, can create the
            // journal there.
            QVERIFY(test::writeFileBytes(blocker.filePath("taken"), "x"));
            // The path runs through "taken", which is a file, so the log's folder cannot be
            // created.
            w = std::make_unique<FileJournalWriter>(blocker.filePath("taken/RingJournal.log"));
        }
        Rig journaled(entries, holidays, std::move(w));
        journaled.device.openFailure.clear();
        const Run run = drive(journaled);
        // Same starts and same device calls as without a journal, and no tick reaching 200 ms.
        QCOMPARE(run.starts, baseline.starts);
        QCOMPARE(run.calls, baseline.calls);
        QVERIFY2(run.slowestTickMs < 200, qPrintable(QString::number(run.slowestTickMs)));
        // The hung writer is not flushed; for the others the flush must finish and count at least
        // six failed writes.
        if (writer != u"blocking") {
            QVERIFY(journaled.journal->flush());
            QVERIFY(journaled.journal->failedWrites() >= 6);
        }
    }

    // The track a failure concerns is the one the player said it set out to open, by its own
    // signal; its status text is for people and says nothing to the journal.
    void failureNamesTheTrackThePlayerOpened_data()
    {
        QTest::addColumn<bool>("bySignal");
        QTest::addColumn<QString>("note");
        QTest::newRow("told by the player's signal") << true << "file missing: …/gone.wav";
        QTest::newRow("only in the status text") << false << "back-end error: cannot open";
    }
    void failureNamesTheTrackThePlayerOpened()
    {
        QFETCH(bool, bySignal);
        QFETCH(QString, note);
        // No entries or holidays; the clock still reads 7:59:50, which becomes the failure line's
        // time.
        Rig rig({}, {});
        const QString gone = rig.dir.filePath("music/gone.wav");
        // The path is made known either by the player's signal or only inside its status text.
        if (bySignal)
            Q_EMIT rig.player.trackOpening(gone);
        else
            Q_EMIT rig.player.statusChanged(QStringLiteral("正在播放") + gone);
        Q_EMIT rig.player.playbackFailed(QStringLiteral("cannot open"));
        const QStringList got = rig.readable();
        QCOMPARE(got.size(), 1);
        // No key and no lateness, so both columns are "-"; the note carries the missing file only
        // in the signalled case.
        QCOMPARE(got.at(0), QStringLiteral("7:59:50 failed - - ") + note);
    }

    // The automatic shutdown: armed with its time, the countdown, the command and its outcome.
    void shutdownLines_data()
    {
        QTest::addColumn<bool>("commandStarts");
        QTest::addColumn<QString>("runLine");
        QTest::newRow("command started") << true << "shutdown-run";
        QTest::newRow("command could not be started") << false << "shutdown-failed";
    }
    void shutdownLines()
    {
        QFETCH(bool, commandStarts);
        QFETCH(QString, runLine);
        Rig rig({}, {});
        // `result` decides whether the fake command counts as started.
        test::FakeCommandRunner runner;
        runner.result = commandStarts;
        // Wraps the fake runner so the recorder learns the command and whether it started.
        RecordingCommandRunner recording(runner, *rig.recorder);
        ShutdownScheduler shutdown(rig.clock, recording, rig.folder);
        rig.recorder->watch(shutdown);
        // Arming at 21:58:30 gives the armed line that time; the countdown line is expected at the
        // 21:59:00 tick.
        rig.clock.set(at("21:58:30"));
        shutdown.setShutdownTime(QTime(22, 0));
        shutdown.setLeadText(QStringLiteral("1"));
        shutdown.setArmed(true);
        shutdown.setHintOn(true);
        // Delivers the queued signals from the setters before the first tick.
        QCoreApplication::processEvents();
        rig.clock.set(at("21:59:00.100"));
        shutdown.tick();
        rig.clock.set(at("22:00:00.100"));
        shutdown.tick();
        // Exactly one command is run, at the 22:00:00.100 tick.
        QCOMPARE(runner.calls.size(), 1);
        const QStringList got = rig.readable();
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[0], QStringLiteral("21:58:30 shutdown-armed - - daily at 22:00:00"));
        // "2024-05-06T22:00:00.000" is 23 characters, so `mid(23)` appends whatever isoTime adds
        // after them, and the test does not fix that part itself.
        QCOMPARE(got[1],
                 QStringLiteral("21:59:00 shutdown-countdown - - shutdown at 2024-05-06T22:00:00.000") +
                     isoTime(at("22:00:00")).mid(23));
        // Only the start is checked up to the program name the runner received; the rest of the
        // line is not compared.
        QVERIFY2(got[2].startsWith(QStringLiteral("22:00:00 ") + runLine + QStringLiteral(" - - ") +
                                   runner.calls[0].program),
                 qPrintable(got[2]));
    }
};

// Runs the slots under a QCoreApplication, which the processEvents calls and the probe timer need.
QTEST_GUILESS_MAIN(RingRecorderTest)
#include "tst_ringrecorder.moc"
