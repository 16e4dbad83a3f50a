// The journal's file: its lines, their rotation at the size bound, reading them back, and the
// history's day filter and fault verdict.
#include "journal/core/History.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalRecord.h"
#include "journal/core/JournalWriter.h"
#include "tests/support/FakeJournalWriter.h"
#include "tests/support/Files.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace lq;
using namespace lq::journal;

namespace {

// Parses the text as a local time, with no offset, to the millisecond; text that does not match
// the pattern gives an invalid QDateTime.
QDateTime local(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Builds a test record with the fixed key "8:00:00" and the given lateness, if any, and leaves the
// last two fields empty; the history rows below use it.
Record rec(const char* when, const QString& ev, std::optional<qint64> late = std::nullopt)
{
    return Record{local(when), ev, QStringLiteral("8:00:00"), late, {}, {}};
}

// The size bound that the child processes in main pass to the writer. At 100 bytes a line, a full
// rotated file holds 2000 / 100 = 20 lines, which the parent checks.
constexpr int kAppendBound = 2000;

// Splits the file into lines and drops only the empty piece after a final newline. "a\nb\n" gives
// two lines, but a torn last line with no newline still counts, so line counts here include cut
// fragments.
QStringList lines(const QString& path)
{
    const QByteArray bytes = test::fileBytes(path);
    // Passes the helper's "<missing>" marker through as a single line, so a missing file fails a
    // size or content check instead of reading as empty.
    if (bytes == "<missing>")
        return {QStringLiteral("<missing>")};
    QStringList out = QString::fromUtf8(bytes).split(u'\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

// Lets Record serve as a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(lq::journal::Record)

class JournalTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a record with its exact line. The six tab-separated fields are the time with
    // its offset, the event, the key, the lateness in ms, the tracks joined by " | ", and the
    // note, with "-" for an empty or unknown field. A seventh field holds the timetable only when
    // there is one.
    void lineRoundTrip_data()
    {
        QTest::addColumn<Record>("record");
        QTest::addColumn<QString>("line");
        const QDateTime utc8(QDate(2024, 5, 6), QTime(8, 0), QTimeZone(8 * 3600));
        // A sub-hour negative offset (-03:30) plus milliseconds checks that both survive in the
        // time text.
        const QDateTime west(QDate(2024, 5, 6), QTime(8, 0, 0, 120), QTimeZone(-(3 * 3600 + 30 * 60)));
        QTest::newRow("start with lateness")
            << Record{utc8, event::kStart, "8:00:00", 37, {"/m/上课.mp3"}, {}}
            << "2024-05-06T08:00:00.000+08:00\tstart\t8:00:00\t37\t/m/上课.mp3\t-";
        QTest::newRow("negative offset, unknown lateness, two tracks")
            << Record{west, event::kEnd, "8:00:00", std::nullopt, {"/a.wav", "/b.wav"}, "2 passes"}
            << "2024-05-06T08:00:00.120-03:30\tend\t8:00:00\t-\t/a.wav | /b.wav\t2 passes";
        // A tab or newline inside a field becomes a space. Otherwise it would split the line or
        // add a field, and the parser would then reject it as torn or as having too many fields.
        QTest::newRow("tabs and line breaks in a path or a text stay on the line")
            << Record{utc8, event::kFailed, "8:00:00", std::nullopt, {"/m/a\tb.mp3"}, "back-end error: x\ny"}
            << "2024-05-06T08:00:00.000+08:00\tfailed\t8:00:00\t-\t/m/a b.mp3\tback-end error: x y";
        // A negative lateness is written as a plain signed number, not as "-", which would mean
        // unknown.
        QTest::newRow("a sound heard before its second")
            << Record{utc8, event::kStart, "8:00:00", -4, {"/a.wav"}, {}}
            << "2024-05-06T08:00:00.000+08:00\tstart\t8:00:00\t-4\t/a.wav\t-";
        QTest::newRow("program line without key")
            << Record{utc8, event::kProgramStart, {}, std::nullopt, {}, "铃泉 2.0"}
            << "2024-05-06T08:00:00.000+08:00\tprogram-start\t-\t-\t-\t铃泉 2.0";
        QTest::newRow("a start names its timetable in a last field")
            << Record{utc8, event::kStart, "8:00:00", 12, {"/a.wav"}, {}, "冬季作息"}
            << "2024-05-06T08:00:00.000+08:00\tstart\t8:00:00\t12\t/a.wav\t-\t冬季作息";
        QTest::newRow("a day's line: the timetable and why")
            << Record{utc8, event::kDay, {}, std::nullopt, {}, "day: 运动会 (off)", "考试"}
            << "2024-05-06T08:00:00.000+08:00\tday\t-\t-\t-\tday: 运动会 (off)\t考试";
    }
    // Formats, parses the line back and compares the fields that the Record exposes by name.
    // Tracks and note are checked through the reformatted text at the end.
    void lineRoundTrip()
    {
        QFETCH(Record, record);
        QFETCH(QString, line);
        QCOMPARE(formatLine(record), line);
        const std::optional<Record> back = parseLine(line);
        QVERIFY(back);
        // QDateTime equality compares instants, so a time parsed back in another zone still
        // matches.
        QCOMPARE(back->when, record.when); // the same instant, whatever the offset
        QCOMPARE(back->event, record.event);
        QCOMPARE(back->key, record.key);
        QCOMPARE(back->lateMs, record.lateMs);
        QCOMPARE(back->timetable, record.timetable);
        // Only the fields after the time are compared as text, because the time may be printed
        // with a different offset after parsing. The tab and newline row also shows that
        // formatting is stable on a second pass.
        QCOMPARE(formatLine(*back).section(u'\t', 1), line.section(u'\t', 1));
    }

    // Covers each way a line is rejected: too few fields (cut mid-write), an unparsable time, a
    // non-numeric lateness, eight fields (one more than the optional timetable allows), and an
    // empty event.
    void brokenLinesAreSkipped_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("torn") << "2024-05-06T08:00:00.000+08:00\tstart\t8:0";
        QTest::newRow("no time") << "yesterday\tstart\t8:00:00\t-\t-\t-";
        QTest::newRow("lateness not a number") << "2024-05-06T08:00:00.000+08:00\tstart\t8:00:00\tx\t-\t-";
        QTest::newRow("too many fields") << "2024-05-06T08:00:00.000+08:00\tstart\t8:00:00\t-\t-\t-\tT\t-";
        QTest::newRow("empty event") << "2024-05-06T08:00:00.000+08:00\t\t8:00:00\t-\t-\t-";
    }
    void brokenLinesAreSkipped()
    {
        QFETCH(QString, line);
        QVERIFY(!parseLine(line));
    }

    // Lines of 100 bytes; the bound decides after how many a file is rotated.
    void rotationAtTheSizeBound_data()
    {
        // The bound is in bytes. "generations" counts every kept file, including the current one.
        // With 3, only the current file, .1 and .2 survive.
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("generations");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("linesPerFile"); // current, .1, .2, …; -1: no such file
        QTest::newRow("below the bound") << 1000 << 5 << 10 << QList<int>{10, -1};
        // The eleventh 100-byte line would push the file to 1100 > 1000 bytes, so the ten old
        // lines move to .1 and the new line starts a fresh file.
        QTest::newRow("one past the bound") << 1000 << 5 << 11 << QList<int>{1, 10, -1};
        QTest::newRow("three files") << 1000 << 5 << 25 << QList<int>{5, 10, 10, -1};
        // 45 lines make 5 files (5 + 10 + 10 + 10 + 10), but only 3 are kept, so 20 of the oldest
        // lines are gone.
        QTest::newRow("oldest dropped") << 1000 << 3 << 45 << QList<int>{5, 10, 10, -1};
        QTest::newRow("a single generation starts over") << 1000 << 1 << 15 << QList<int>{5, -1};
        // Every 100-byte line is over the 50-byte bound, so each one rotates the file before it
        // and sits alone in a file.
        QTest::newRow("a line longer than the bound gets its own file")
            << 50 << 5 << 3 << QList<int>{1, 1, 1, -1};
    }
    void rotationAtTheSizeBound()
    {
        QFETCH(int, maxBytes);
        QFETCH(int, generations);
        QFETCH(int, count);
        QFETCH(QList<int>, linesPerFile);
        QTemporaryDir dir;
        const QString path = dir.filePath("RingJournal.log");
        FileJournalWriter writer(path, maxBytes, generations);
        for (int i = 0; i < count; ++i)
            QVERIFY(writer.append(QStringLiteral("%1").arg(i, 99, 10, QChar(u'0')))); // 99 + '\n'
        // Works back from the newest line. In "three files", the current file ends at 24, .1 ends
        // at 19 and .2 ends at 9. Each file's last line must be one less than the first line of
        // the file after it, which proves no line was dropped between kept files.
        int expectNext = count - 1;
        for (int n = 0; n < linesPerFile.size(); ++n) {
            const QString file = FileJournalWriter::generationPath(path, n);
            // -1 marks the first generation that must not exist, which also ends the walk.
            if (linesPerFile[n] < 0) {
                QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
                continue;
            }
            const QStringList got = lines(file);
            QCOMPARE(got.size(), linesPerFile[n]);
            // A file may exceed the bound only when it holds a single line longer than the bound,
            // as in the 50-byte row.
            QVERIFY(QFileInfo(file).size() <= qMax(maxBytes, 100));
            // Newest first across the generations, oldest first within a file, nothing lost
            // between the files that are kept.
            QCOMPARE(got.last().toInt(), expectNext);
            expectNext -= got.size();
        }
    }

    // Several processes writing one journal (the window program, the companion's test ring)
    // rotate it once at each bound between them: every rotated file is full, and no line is
    // lost or cut.
    void processesAtTheBoundRotateOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("RingJournal.log");
        constexpr int kProcesses = 4;
        constexpr int kLines = 300;
        QList<QProcess*> children;
        for (int p = 0; p < kProcesses; ++p) {
            // Re-runs this same test binary, whose main takes the "--append" form below. Each
            // child gets its own single-digit tag p.
            auto* child = new QProcess(this);
            child->start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--append"), path, QString::number(kLines), QString::number(p)});
            children << child;
        }
        for (QProcess* child : std::as_const(children)) {
            QVERIFY(child->waitForFinished(60000));
            QCOMPARE(child->exitCode(), 0);
            delete child;
        }
        int total = 0;
        QList<int> perProcess(kProcesses, 0);
        // The children keep 1000 generations, so nothing is dropped. 4 × 300 = 1200 lines should
        // fill 60 files of 20 lines, and the walk stops at the first missing generation.
        for (int n = 0; QFileInfo::exists(FileJournalWriter::generationPath(path, n)); ++n) {
            const QStringList got = lines(FileJournalWriter::generationPath(path, n));
            // Each rotated file must hold exactly 20 lines. If two processes rotated at the same
            // bound, the second would move a short file aside.
            if (n > 0)
                QCOMPARE(got.size(), kAppendBound / 100); // rotated only when full
            for (const QString& line : got) {
                // Every line must be the full 99 characters. A line interleaved with or cut by
                // another process would have a different length.
                QCOMPARE(line.size(), 99);
                // The tag is one digit, so the first character names the child that wrote the
                // line. This only works while kProcesses stays below 10.
                ++perProcess[line.left(1).toInt()];
            }
            total += got.size();
        }
        QCOMPARE(total, kProcesses * kLines);
        QCOMPARE(perProcess, QList<int>(kProcesses, kLines));
    }

    // A line cut short by a full disk: the next record still reads back, on a line of its own.
    void recordAfterACutLineReadsBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("RingJournal.log");
        // The bound is large, so no rotation happens in this test.
        FileJournalWriter writer(path, 100000, 5);
        const Record first{local("2024-05-06 08:00:00.000"), event::kStart, "8:00:00", 3, {}, {}};
        QVERIFY(writer.append(formatLine(first)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // Writes through a separate QFile, behind the writer's back, as a write stopped by a full
        // disk would leave the file.
        QVERIFY(file.write("2024-05-06T08:00:01.000+00:00\tend\t8:0") > 0); // no line end
        file.close();
        const Record next{local("2024-05-06 09:00:00.000"), event::kStart, "9:00:00", 5, {}, {}};
        QVERIFY(writer.append(formatLine(next)));

        // Reads with the same generation count the writer was made with. The cut fragment is
        // skipped, so only the two full records come back, in order.
        const QList<Record> back = readJournal(path, 5);
        QCOMPARE(back.size(), 2);
        QCOMPARE(back.at(0).key, QStringLiteral("8:00:00"));
        QCOMPARE(back.at(1).key, QStringLiteral("9:00:00"));
        QCOMPARE(back.at(1).lateMs, std::optional<qint64>(5));
        // Three lines, not two: the fragment sits on its own line. So the writer ended it with a
        // newline before writing the next record, instead of gluing the record onto it.
        QCOMPARE(lines(path).size(), 3);
    }

    void readBackAcrossGenerations()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("RingJournal.log");
        // A 300-byte bound holds only a few formatted lines, so twelve records rotate more than
        // once. The next check confirms that .1 exists.
        FileJournalWriter writer(path, 300, 5);
        QList<QDateTime> written;
        for (int i = 0; i < 12; ++i) {
            const Record r{local("2024-05-06 08:00:00.000").addSecs(i), event::kStart, "8:00:00", i, {}, {}};
            written << r.when;
            QVERIFY(writer.append(formatLine(r)));
        }
        QVERIFY(QFileInfo::exists(path + ".1"));
        // Adds a torn line to an older generation. It must be skipped without losing the good
        // records that surround it.
        QVERIFY(test::writeFileBytes(path + ".2", test::fileBytes(path + ".2") + "torn line\n"));
        // Records come back oldest first across all files, from the oldest generation to the
        // current one. The twelve distinct times, one second apart, prove both the order and that
        // none is lost.
        const QList<Record> all = readJournal(path, 5);
        QCOMPARE(all.size(), 12);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(all[i].when, written[i]);
    }

    void journalWritesInOrderOffTheCallersThread()
    {
        // The store is shared so the lines it collected can still be read after the Journal below
        // is destroyed.
        auto store = std::make_shared<test::FakeJournalWriter::Lines>();
        {
            Journal j(std::make_unique<test::FakeJournalWriter>(store));
            for (int i = 0; i < 200; ++i)
                j.record(rec("2024-05-06 08:00:00.000", event::kStart, i));
            // flush() returns true once every queued line has reached the writer, so the store is
            // complete before the count is checked.
            QVERIFY(j.flush());
            QCOMPARE(j.failedWrites(), 0);
        }
        const QStringList got = store->snapshot();
        QCOMPARE(got.size(), 200);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(got[i].section(u'\t', 3, 3).toInt(), i);
    }

    void aHungWriterDoesNotHoldUpRecordingOrTheEnd()
    {
        auto store = std::make_shared<test::FakeJournalWriter::Lines>();
        QElapsedTimer t;
        t.start();
        {
            // The fake writer is built to hang, according to the test's name and the comment
            // below. The store is never read here.
            Journal j(std::make_unique<test::FakeJournalWriter>(store, false, 1500));
            for (int i = 0; i < 5; ++i)
                j.record(rec("2024-05-06 08:00:00.000", event::kStart, i));
            // record() only queues the line, so five calls return well within 200 ms while the
            // writer hangs.
            QVERIFY(t.elapsed() < 200);
            // A 100 ms flush gives up and returns false, because the queue has not drained.
            QVERIFY(!j.flush(100));
        } // waits its bounded time, then leaves the hung writer behind
        // The destructor's wait has a limit. The scope ends within 4 s even though the writer
        // never finishes.
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
    }

    // Another process holds the journal's lock (a companion's write, a backup tool): the
    // lines wait for it a bounded time off the caller's thread, and none is lost.
    void linesWaitBoundedForAnotherHoldersLock_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::newRow("let go after a moment") << 300;
        QTest::newRow("kept past the wait") << 60 * 1000;
    }
    void linesWaitBoundedForAnotherHoldersLock()
    {
        QFETCH(int, holdMs);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("RingJournal.log"));
        // Opens the journal file itself and takes an exclusive flock. The Journal's own file
        // writer then finds the lock held.
        const int holder = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        // Lets go after holdMs, or when the test ends, whichever comes first.
        struct Release
        {
            std::atomic<bool> held{true};
            std::thread thread;
            // Releasing in a destructor means the lock is dropped and the thread joined even when
            // a QVERIFY returns early. A std::thread destroyed while still joinable would
            // terminate the program.
            ~Release()
            {
                held = false;
                thread.join();
            }
        } release;
        release.thread = std::thread([&release, holder, holdMs] {
            // Polls in 10 ms steps. When held turns false at the end of the test, the 60-second
            // row lets go within about 10 ms instead of sleeping out its hold.
            for (int waited = 0; waited < holdMs && release.held; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::flock(holder, LOCK_UN);
            ::close(holder);
        });
        QElapsedTimer t;
        t.start();
        {
            Journal j(std::make_unique<FileJournalWriter>(path));
            for (int i = 0; i < 8; ++i)
                j.record(rec("2024-05-06 08:00:00.000", event::kStart, i));
            // Recording does not wait for the lock. All eight calls return within 200 ms, whatever
            // holdMs is.
            QVERIFY2(t.elapsed() < 200, qPrintable(QString::number(t.elapsed())));
            // This must succeed even in the row that holds the lock for 60 s. So the writer stops
            // waiting after a bounded time and writes the lines anyway, and the next checks see
            // all eight lines with no failures.
            QVERIFY(j.flush(5000));
            QCOMPARE(j.failedWrites(), 0);
        }
        // The whole run, including the Journal's destruction, has to finish within the writer's
        // lock wait plus 1.5 s, so no line waits more than one bounded wait.
        QVERIFY2(t.elapsed() < FileJournalWriter::kLockWaitMs + 1500, qPrintable(QString::number(t.elapsed())));
        // The default writer is used here, so a single file is read.
        const QList<Record> all = readJournal(path, 1);
        QCOMPARE(all.size(), 8);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(*all[i].lateMs, qint64(i));
    }

    void refusedLinesAreCounted()
    {
        auto store = std::make_shared<test::FakeJournalWriter::Lines>();
        // This fake writer is built to refuse writes.
        Journal j(std::make_unique<test::FakeJournalWriter>(store, true));
        j.record(rec("2024-05-06 08:00:00.000", event::kStart));
        j.record(rec("2024-05-06 08:00:01.000", event::kEnd));
        // flush() still succeeds: a refused line is counted, not retried. Each refusal adds one to
        // failedWrites().
        QVERIFY(j.flush());
        QCOMPARE(j.failedWrites(), 2);
    }

    void historyFilterAndVerdict_data()
    {
        QTest::addColumn<QList<Record>>("records");
        QTest::addColumn<QString>("since");
        // A row with -1 leaves the filter's late limit unset. In the rows with no limit, lateness
        // never makes a fault.
        QTest::addColumn<qint64>("lateLimit"); // -1: none
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("fault");
        // The seven records run from just before midnight on 05-05 to midnight on 05-07. They hold
        // one failure, two late starts of 40 and 180 ms, a start of unknown lateness, a silent
        // line and a late test ring.
        const QList<Record> day = {
            rec("2024-05-05 23:59:59.000", event::kFailed),
            rec("2024-05-06 08:00:00.000", event::kStart, 40),
            rec("2024-05-06 09:00:00.000", event::kStart, 180),
            rec("2024-05-06 10:00:00.000", event::kStart),
            rec("2024-05-06 11:00:00.000", event::kSilent),
            rec("2024-05-06 12:00:00.000", event::kTestStart, 900),
            rec("2024-05-07 00:00:00.000", event::kEnd),
        };
        QTest::newRow("everything: yesterday's failure counts") << day << "" << qint64(-1) << 7 << true;
        // "today" means 2024-05-06. It keeps six records, including the end at 05-07 00:00, so
        // since is only a lower bound. The failure before midnight is left out, and a silent line
        // alone is no fault.
        QTest::newRow("today leaves yesterday's failure out") << day << "today" << qint64(-1) << 6 << false;
        QTest::newRow("yesterday reaches back one day") << day << "yesterday" << qint64(-1) << 7 << true;
        QTest::newRow("a date") << day << "2024-05-07" << qint64(-1) << 1 << false;
        // 180 ms is over the limit of 100 ms. The 40 ms start is not.
        QTest::newRow("a start past the limit") << day << "today" << qint64(100) << 6 << true;
        QTest::newRow("a start at the limit is not past it") << day << "today" << qint64(180) << 6 << false;
        // With a limit of 0, the 40 ms start is late and makes the fault. The test ring's 900 ms
        // and the start of unknown lateness are not judged.
        QTest::newRow("a test ring is never late, unknown lateness never")
            << day << "today" << qint64(0) << 6 << true;
        QList<Record> tests = {rec("2024-05-06 12:00:00.000", event::kTestStart, 900),
                               rec("2024-05-06 12:00:01.000", event::kStart)};
        // The test ring at 900 ms and the start of unknown lateness are both ignored under the 0
        // limit, so the day has no fault.
        QTest::newRow("only a late test and an unknown start") << tests << "today" << qint64(0) << 2 << false;
        QList<Record> shutdown = {rec("2024-05-06 22:00:00.000", event::kShutdownFailed)};
        QTest::newRow("a power-off command that did not start")
            << shutdown << "today" << qint64(-1) << 1 << true;
    }
    void historyFilterAndVerdict()
    {
        QFETCH(QList<Record>, records);
        QFETCH(QString, since);
        QFETCH(qint64, lateLimit);
        QFETCH(int, shown);
        QFETCH(bool, fault);
        HistoryFilter f;
        if (!since.isEmpty()) {
            // The reference day is 2024-05-06, so "today" and "yesterday" resolve against it.
            f.since = parseSince(since, QDate(2024, 5, 6));
            QVERIFY(f.since.isValid());
        }
        if (lateLimit >= 0)
            f.lateLimitMs = lateLimit;
        const HistoryResult r = selectHistory(records, f);
        QCOMPARE(r.records.size(), shown);
        QCOMPARE(r.hasFault, fault);
    }

    // The reference day here is 2024-03-01.
    void sinceTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");
        QTest::newRow("today") << "today" << QDate(2024, 3, 1);
        // One day before 2024-03-01 is 2024-02-29, a leap day.
        QTest::newRow("yesterday over a leap day") << "yesterday" << QDate(2024, 2, 29);
        QTest::newRow("date") << "2023-12-31" << QDate(2023, 12, 31);
        // Month 13 fails to parse and gives a null QDate. A word that is not recognised gives a
        // null QDate too.
        QTest::newRow("not a date") << "2023-13-01" << QDate();
        QTest::newRow("other word") << "tomorrow" << QDate();
    }
    void sinceTexts()
    {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        QCOMPARE(parseSince(text, QDate(2024, 3, 1)), day);
    }
};

// As a child of processesAtTheBoundRotateOnce: "--append <path> <count> <tag>" appends that
// many 100-byte lines starting with the tag, into files of 20 lines each.
int main(int argc, char** argv)
{
    // The child's path runs before any QCoreApplication is built, so the child appends and exits
    // without running the tests. The arguments are the path, the count and the tag.
    if (argc == 5 && QByteArray(argv[1]) == "--append") {
        // 1000 generations is far more than the 60 files that 1200 lines need, so no file is
        // dropped during the test.
        FileJournalWriter writer(QString::fromLocal8Bit(argv[2]), kAppendBound, 1000);
        const int count = QByteArray(argv[3]).toInt();
        const QString tag = QString::fromLocal8Bit(argv[4]);
        for (int i = 0; i < count; ++i)
            if (!writer.append(tag + QStringLiteral("%1").arg(i, 98, 10, QChar(u'0'))))
                return 1;
        return 0;
    }
    QCoreApplication app(argc, argv);
    JournalTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_journal.moc"
