// A ringer that takes over from one that stopped (killed, crashed, the machine off) and a
// ringer whose clock jumps: the real due check, player and recorder on a fake clock and device,
// journaling into a real file, read back as `lingquanctl history` reads it.
#include "calendar/core/Holidays.h"
#include "journal/core/History.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/LookBack.h"
#include "journal/core/RingRecorder.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace lq;
using namespace lq::journal;

namespace {

// 2024-05-06 is a Monday, so the weekday entries and the weekend dates in the rows are counted
// from it.
const QDate kMonday(2024, 5, 6);

// "-2 9:00:00.000" gives Saturday 2024-05-04 at 9:00. The result is local time. Q_ASSERT only
// checks the time in debug builds.
QDateTime at(const QString& text) // "H:mm:ss.zzz", or "-N H:mm:ss.zzz" for N days before Monday
{
    QDate day = kMonday;
    QString hms = text;
    if (text.startsWith(u'-')) {
        day = day.addDays(-text.section(u' ', 0, 0).mid(1).toInt());
        hms = text.section(u' ', 1);
    }
    const QTime t = QTime::fromString(hms, QStringLiteral("H:mm:ss.zzz"));
    Q_ASSERT(t.isValid());
    return QDateTime(day, t);
}

// Member order matters. The folder is built from dir, journalFile from the folder, and player
// holds device. The parts behind unique_ptr are built in start(), in the order the programs
// compose them, and are destroyed in reverse before the directory goes.
struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    QString journalFile = journalPath(folder);
    test::FakeClock clock;
    test::FakeMediaDevice device;
    Player player{device};
    std::unique_ptr<Holidays> holidays;
    std::unique_ptr<Library> library;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<Journal> journal;
    std::unique_ptr<RingRecorder> recorder;
    std::unique_ptr<LookBack> lookBack;

    // Entries "key=value|params" with track a.wav as "a".
    void writeSchedule(const QStringList& entries)
    {
        // Creates a one-byte track file and adds it to a throwaway Library, to learn the name the
        // library gives it.
        QVERIFY(test::writeFileBytes(dir.filePath("music/a.wav"), "a"));
        Library lib(folder);
        lib.addFiles({dir.filePath("music/a.wav")});
        const QString a = lib.musicLib().nameAt(0);
        for (const QString& e : entries) {
            const QString key = e.section(u'=', 0, 0);
            QString value = e.section(u'=', 1).section(u'|', 0, 0);
            // Replaces each "a" in the value with the library's name for the track. For
            // "8:00:00=1,1,a|1,1,1,0,,", Time gets 8:00:00 = "1,1,<name>" and TimeParams gets
            // 8:00:00 = "1,1,1,0,,".
            value.replace(QStringLiteral("a"), a);
            QVERIFY(ini::writeString(folder.timeMusicList(), QStringLiteral("Time"), key, value));
            QVERIFY(ini::writeString(folder.timeMusicList(), QStringLiteral("TimeParams"), key,
                                     e.section(u'|', 1)));
        }
    }

    // What the ringer before left: journal lines "H:mm:ss.zzz event key", and its heartbeat.
    void writePast(const QStringList& lines, const QDateTime& heartbeat)
    {
        // Writes through a Journal of its own, as the earlier ringer would have. With "8:00:07.000
        // web-change - admin: login", the event is web-change, "-" gives an empty key, and the
        // rest becomes the note "admin: login". Lateness is always unknown.
        Journal past(std::make_unique<FileJournalWriter>(journalFile));
        for (const QString& l : lines) {
            QStringList f = l.split(u' ');
            QString whenText = f.takeFirst();
            // A days-before prefix such as "-2" is joined back to the time that follows it before
            // parsing.
            if (whenText.startsWith(u'-'))
                whenText += u' ' + f.takeFirst();
            const QDateTime when = at(whenText);
            const QString key = f.value(1) == u"-" ? QString() : f.value(1);
            past.record(Record{when, f.value(0), key, std::nullopt, {}, f.mid(2).join(u' ')});
        }
        // Flushing puts every line on disk before start() reads the previous ringer's signs.
        QVERIFY(past.flush());
        if (heartbeat.isValid()) {
            // The heartbeat is the file's modification time. The file is created and then stamped
            // with the given time. An invalid time leaves no heartbeat file at all.
            QFile beat(heartbeatPath(journalFile));
            QVERIFY(beat.open(QIODevice::WriteOnly));
            QVERIFY(beat.setFileTime(heartbeat, QFileDevice::FileModificationTime));
        }
    }

    // The ringer starts at `now`, as the programs compose it; `holdBack` stands for the user's
    // pause as the health checks install it.
    void start(const QDateTime& now, std::function<bool(const QDateTime&)> holdBack = {})
    {
        clock.set(now);
        holidays = std::make_unique<Holidays>(folder);
        holidays->reload();
        library = std::make_unique<Library>(folder);
        library->load();
        scheduler = std::make_unique<Scheduler>(clock, folder, player, *holidays, *library);
        scheduler->reloadTimeList();
        scheduler->setHoldBack(std::move(holdBack));
        // The signs are read before this ringer's Journal is made on the same file, so nothing the
        // new ringer writes can count as a sign of the ringer before it.
        const RingerSigns signs = readRingerSigns(journalFile);
        journal = std::make_unique<Journal>(std::make_unique<FileJournalWriter>(journalFile));
        recorder = std::make_unique<RingRecorder>(*journal, clock, device, player);
        recorder->watch(*scheduler, *holidays, folder);
        lookBack = std::make_unique<LookBack>(*journal, clock, *scheduler, journalFile);
        // resume() runs after the recorder is watching the scheduler, and it is given the signs
        // read earlier.
        lookBack->resume(signs);
    }

    void tickAt(const QDateTime& t)
    {
        // The fake clock is moved before tick(), so the due check sees the new time.
        clock.set(t);
        scheduler->tick();
    }

    // This ringer's lines: "H:mm:ss event key late", plus the note of a missed one.
    QStringList newLines(int pastLines)
    {
        // Runs pending queued events first, so lines from queued signals are recorded before the
        // flush.
        QCoreApplication::processEvents();
        if (!journal->flush())
            return {QStringLiteral("<journal did not drain>")};
        // Skips the earlier ringer's lines by count, so only lines written after them are
        // formatted. A Monday line shows only the time, another day's line starts with "MM-dd".
        const QList<Record> all = readJournal(journalFile, 1);
        QStringList out;
        for (int i = pastLines; i < all.size(); ++i) {
            const Record& r = all[i];
            QString line = QStringList{r.when.date() == kMonday ? r.when.time().toString(QStringLiteral("H:mm:ss"))
                                                                : r.when.toString(QStringLiteral("MM-dd H:mm:ss")),
                                       r.event, r.key.isEmpty() ? QStringLiteral("-") : r.key,
                                       r.lateMs ? QString::number(*r.lateMs) : QStringLiteral("-")}
                               .join(u' ');
            // Adds the first three words of the note, such as "no ringer running" or "paused",
            // after the "-" that marks unknown lateness.
            if (r.event == event::kMissed || r.event == event::kSilent)
                line += u' ' + r.note.section(u' ', 0, 2);
            out << line;
        }
        return out;
    }
};

const QString kDaily = QStringLiteral("1,1,a|1,1,1,0,,");

} // namespace

class LookBackTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ringerRestarted_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("past");     // the ringer before: its journal lines
        QTest::addColumn<QString>("heartbeat");    // and its last heartbeat ("" for none)
        QTest::addColumn<QString>("start");        // this ringer's first tick
        QTest::addColumn<QStringList>("expected"); // this ringer's lines
        QTest::addColumn<bool>("fault");           // history finds a fault

        // One daily entry due at 8:00:00 on every day the tests reach.
        const QStringList daily{"8:00:00=" + kDaily};
        // Lateness counts from the second to the fake device's first sample, 30 ms after the
        // start: 8:00:20.035 − 8:00:00 = 20035 ms.
        QTest::newRow("killed 50 ms before the second, started 20 s after: rings late")
            << daily << QStringList{"7:30:00.000 program-start"} << "7:59:59.950" << "8:00:20.005"
            << QStringList{"8:00:00 start 8:00:00 20035"} << false;
        QTest::newRow("killed 30 s before, started just after")
            << daily << QStringList{"7:30:00.000 program-start"} << "7:59:30.000" << "8:00:00.505"
            << QStringList{"8:00:00 start 8:00:00 535"} << false;
        // Two minutes after the second, the bell is journaled as missed rather than rung late, as
        // the 20-second row was. Missed lines make history report a fault.
        QTest::newRow("down five minutes: missed, with the reason, and a fault")
            << daily << QStringList{"7:30:00.000 program-start"} << "7:57:00.000" << "8:02:00.005"
            << QStringList{"8:00:00 missed 8:00:00 - no ringer running"} << true;
        QTest::newRow("the ringer before ended cleanly after the second: nothing again")
            << daily << QStringList{"8:00:00.000 start 8:00:00", "8:00:03.000 program-end"} << ""
            << "8:00:20.005" << QStringList{} << false;
        // The earlier ringer's start line for 8:00:00 is enough to keep the bell from ringing
        // again, even though its heartbeat is older than the second.
        QTest::newRow("killed after its start line: not rung twice")
            << daily << QStringList{"8:00:00.000 start 8:00:00"} << "7:59:55.000" << "8:00:20.005"
            << QStringList{} << false;
        QTest::newRow("no ringer ever ran here: nothing looked back at")
            << daily << QStringList{} << "" << "8:00:20.005" << QStringList{} << false;
        QTest::newRow("a disabled entry and a weekend one are not missed")
            << QStringList{"8:00:00=0,1,a|1,1,1,0,,", "8:00:01=1,1,a|1,1,1,1,0000011,"}
            << QStringList{"7:30:00.000 program-start"} << "7:50:00.000" << "8:05:00.005" << QStringList{}
            << false;
        // The last sign is Saturday's program-end at 9:00, after Saturday's 8:00, so only Sunday's
        // and Monday's bells are missed, oldest first.
        QTest::newRow("off since Saturday: each day's second, within a week")
            << daily << QStringList{"-2 9:00:00.000 program-end"} << "" << "8:05:00.005"
            << QStringList{"05-05 8:00:00 missed 8:00:00 - no ringer running",
                           "8:00:00 missed 8:00:00 - no ringer running"}
            << true;
        // Only a ringer's own lines tell that a ringer ran: the console's and a test ring's
        // lines after the second do not hide it.
        QTest::newRow("a console login after the second does not hide the missed bell")
            << daily << QStringList{"7:30:00.000 program-start", "8:00:07.000 web-change - admin: login"}
            << "7:57:00.000" << "8:01:02.005" << QStringList{"8:00:00 missed 8:00:00 - no ringer running"}
            << true;
        QTest::newRow("nor does a test ring's line")
            << daily
            << QStringList{"7:30:00.000 program-start", "8:00:05.000 test-start 9:00:00",
                           "8:00:06.000 test-failed 9:00:00 file missing: /gone.wav",
                           "8:00:07.000 failed 9:00:00 test: empty folder"}
            << "7:57:00.000" << "8:01:02.005" << QStringList{"8:00:00 missed 8:00:00 - no ringer running"}
            << true;
        QTest::newRow("nor a line of a kind no ringer writes")
            << daily << QStringList{"7:30:00.000 program-start", "8:00:07.000 something-new"} << "7:57:00.000"
            << "8:01:02.005" << QStringList{"8:00:00 missed 8:00:00 - no ringer running"} << true;
        QTest::newRow("a ringer's own line after the second does")
            << daily << QStringList{"7:30:00.000 program-start", "8:00:07.000 program-end"} << "7:57:00.000"
            << "8:01:02.005" << QStringList{} << false;
    }
    void ringerRestarted()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, past);
        QFETCH(QString, heartbeat);
        QFETCH(QString, start);
        QFETCH(QStringList, expected);
        QFETCH(bool, fault);

        Rig r;
        r.writeSchedule(entries);
        r.writePast(past, heartbeat.isEmpty() ? QDateTime() : at(heartbeat));
        // The ringer starts and first ticks at the same fake time. firstSample is set between the
        // two, before any ring can be recorded.
        r.start(at(start));
        r.device.firstSample = at(start).addMSecs(30);
        r.tickAt(at(start));
        QCOMPARE(r.newLines(int(past.size())), expected);
        // The verdict covers the whole file with no filter, the earlier ringer's lines included.
        const HistoryResult h = selectHistory(readJournal(r.journalFile, 1), {});
        QCOMPARE(h.hasFault, fault);
    }

    // Bells the user's pause held back while no ringer ran were meant to stay silent: they are
    // journaled as the running ringer journals them, and are no fault.
    void pausedBellsAreSilentNotMissed_data()
    {
        QTest::addColumn<QString>("pausedUntil"); // "" for a pause until resumed
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("fault");
        QTest::newRow("paused until resumed")
            << "" << QStringList{"8:00:00 silent 8:00:00 - paused", "8:01:00 silent 8:01:00 - paused"} << false;
        QTest::newRow("a pause that ended between the two bells")
            << "8:00:30.000"
            << QStringList{"8:00:00 silent 8:00:00 - paused", "8:01:00 missed 8:01:00 - no ringer running"}
            << true;
    }
    void pausedBellsAreSilentNotMissed()
    {
        QFETCH(QString, pausedUntil);
        QFETCH(QStringList, expected);
        QFETCH(bool, fault);
        Rig r;
        r.writeSchedule({"8:00:00=" + kDaily, "8:01:00=" + kDaily});
        r.writePast({"7:30:00.000 program-start"}, at("7:57:00.000"));
        const QDateTime until = pausedUntil.isEmpty() ? QDateTime() : at(pausedUntil);
        // holdBack returns true while the pause holds. With no end time it holds every second;
        // otherwise it holds until just before `until`, so 8:00 is held and 8:01 is not.
        r.start(at("8:05:00.005"), [until](const QDateTime& t) { return !until.isValid() || t < until; });
        r.tickAt(at("8:05:00.005"));
        // One past line, the program-start, is skipped.
        QCOMPARE(r.newLines(1), expected);
        QCOMPARE(selectHistory(readJournal(r.journalFile, 1), {}).hasFault, fault);
    }

    // The clock of a running ringer jumps forward over an entry's second.
    void clockSteppedForward_data()
    {
        QTest::addColumn<int>("stepSeconds");
        QTest::addColumn<QStringList>("expected");
        // Ticks at 7:59:58 and 7:59:59, then the clock jumps by the step. With 30 s the tick lands
        // at 8:00:29.005 and the sample at 8:00:29.035, so the lateness is 29035 ms. With 90 s the
        // tick lands at 8:01:29, too far past the second, and the bell is missed.
        QTest::newRow("30 s: served late") << 30 << QStringList{"8:00:00 start 8:00:00 29035"};
        QTest::newRow("90 s: missed, with the reason")
            << 90 << QStringList{"8:00:00 missed 8:00:00 - clock stepped forward"};
    }
    void clockSteppedForward()
    {
        QFETCH(int, stepSeconds);
        QFETCH(QStringList, expected);
        Rig r;
        r.writeSchedule({"8:00:00=" + kDaily});
        r.start(at("7:59:58.005"));
        r.tickAt(at("7:59:58.005"));
        r.tickAt(at("7:59:59.005"));
        const QDateTime after = at("7:59:59.005").addSecs(stepSeconds);
        r.device.firstSample = after.addMSecs(30);
        r.tickAt(after);
        // No earlier ringer is written here, so every line in the file belongs to this ringer.
        QCOMPARE(r.newLines(0), expected);
    }

    // A running ringer marks itself alive; the next one starts from that mark.
    void heartbeatWhileRunning()
    {
        Rig r;
        r.writeSchedule({"8:00:00=" + kDaily});
        r.start(at("7:59:00.005"));
        const QString beat = heartbeatPath(r.journalFile);
        // start() alone writes no heartbeat. The file appears only after ticks.
        QVERIFY(!QFile::exists(beat));
        QDateTime t = at("7:59:00.005");
        for (int i = 0; i < 3; ++i, t = t.addSecs(1)) {
            r.clock.set(t);
            // Emits the tick signal directly instead of calling tick(), so only the listeners on
            // ticked run here.
            Q_EMIT r.scheduler->ticked(t);
        }
        // Polls because the heartbeat file may appear only after the emits have returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beat), 5000);
        const QDateTime first = QFileInfo(beat).lastModified();
        // The mark is the real file time near the wall clock, not the fake clock's 2024 time.
        QVERIFY(qAbs(first.secsTo(QDateTime::currentDateTime())) < 5);
    }
};

// A GUI-less QCoreApplication is enough for processEvents and for the QTRY polling above.
QTEST_GUILESS_MAIN(LookBackTest)
#include "tst_lookback.moc"
