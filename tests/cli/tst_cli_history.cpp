// lingquanctl history and ring, run as separate processes on a temporary program folder.
#include "journal/core/JournalRecord.h"
#include "journal/core/JournalWriter.h"
#include "library/core/Library.h"
#include "storage/ini/IniStore.h"
#include "tests/support/Files.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lq;
using namespace lq::journal;

namespace {

// What one lingquanctl run left behind: its exit code, its standard output as non-empty lines, and
// its whole standard error.
struct Result
{
    // -1 stands for a run that did not exit normally, so a crash or a killed run never matches an
    // expected code of 0, 1 or 2.
    int code = -1;
    QStringList lines;
    QString err;
};

} // namespace

class TestCliHistory : public QObject
{
    Q_OBJECT

private:
    // init() replaces this before every test, each data row included, so the journal each row
    // writes starts from an empty program folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Given to every child as XDG_RUNTIME_DIR and kept for the whole test case.
    QTemporaryDir m_runtime;

    // Runs the built lingquanctl on the temporary folder with --dir first and the test's arguments
    // after it, waiting up to a minute.
    Result ctl(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LINGQUANCTL_PATH), QStringList{QStringLiteral("--dir"), m_dir->path()} + args);
        // A hung run is killed, then given five seconds to go, so its exit status is not a normal
        // exit and the code becomes -1.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
        // Drops empty entries, such as the one after the final newline, so no output gives an
        // empty list.
        lines.removeAll(QString());
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, lines,
                QString::fromUtf8(p.readAllStandardError())};
    }

    // The journal path the library derives from the program folder; tests write and damage this
    // file directly.
    QString journalFile() const { return journalPath(ProgramFolder(m_dir->path())); }

    // Each call opens a new writer and appends, so a second call adds lines after whatever is
    // already in the file.
    void writeJournal(const QList<Record>& records)
    {
        FileJournalWriter w(journalFile());
        // A failed append is recorded, but QVERIFY here only ends this helper, not the calling
        // test.
        for (const Record& r : records)
            QVERIFY(w.append(formatLine(r)));
    }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // Code 0 means nothing wrong is shown, 1 means a failure or a start later than --late-ms is
    // among the printed lines, and 2 means a usage error with nothing printed.
    void filtersAndExitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("events"); // of the lines printed, in order
        // Without --since, yesterday's failed record is printed and alone makes the code 1.
        QTest::newRow("everything; yesterday's failure")
            << QStringList{} << 1 << QStringList{"failed", "start", "start", "silent", "end"};
        QTest::newRow("today") << QStringList{"--since", "today"} << 0
                               << QStringList{"start", "start", "silent", "end"};
        QTest::newRow("yesterday") << QStringList{"--since", "yesterday"} << 1
                                   << QStringList{"failed", "start", "start", "silent", "end"};
        // The two starts carry lateness 40 and 180; 180 exceeds 100, so the code is 1, while at
        // 500 neither does and the code is 0.
        QTest::newRow("today, late past 100 ms") << QStringList{"--since", "today", "--late-ms", "100"} << 1
                                                 << QStringList{"start", "start", "silent", "end"};
        QTest::newRow("today, late past 500 ms") << QStringList{"--since", "today", "--late-ms", "500"} << 0
                                                 << QStringList{"start", "start", "silent", "end"};
        QTest::newRow("a future day: nothing, no fault")
            << QStringList{"--since", "2999-01-01"} << 0 << QStringList{};
        QTest::newRow("only starts") << QStringList{"--since", "today", "--event", "start"} << 0
                                     << QStringList{"start", "start"};
        // No --since, yet the code is 0: the failure is filtered out, and only the printed kinds
        // decide the code.
        QTest::newRow("two kinds; the failure is not among them")
            << QStringList{"--event", "silent,end"} << 0 << QStringList{"silent", "end"};
        // The usage-error rows print nothing and name the program on standard error (checked at
        // 113).
        QTest::newRow("missing kind") << QStringList{"--event"} << 2 << QStringList{};
        QTest::newRow("bad day") << QStringList{"--since", "someday"} << 2 << QStringList{};
        QTest::newRow("bad limit") << QStringList{"--late-ms", "-3"} << 2 << QStringList{};
        QTest::newRow("missing value") << QStringList{"--since"} << 2 << QStringList{};
        QTest::newRow("unknown option") << QStringList{"--until", "today"} << 2 << QStringList{};
    }
    void filtersAndExitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, events);
        // The base time is fixed at 8:00, so adding two minutes stays on the same day and
        // addDays(-1) is surely yesterday.
        const QDateTime today(QDate::currentDate(), QTime(8, 0));
        // The end record is stamped 8:01 but written last, and the expected lists put it after the
        // 8:02 silent record, so history prints in journal order, not time order.
        writeJournal(
            {{today.addDays(-1), event::kFailed, "8:00:00", std::nullopt, {}, "file missing: /x.mp3"},
             {today, event::kStart, "8:00:00", 40, {"/a.wav"}, {}},
             {today.addSecs(60), event::kStart, "8:01:00", 180, {"/a.wav"}, {}},
             {today.addSecs(120), event::kSilent, "8:02:00", std::nullopt, {}, "holiday"},
             {today.addSecs(60), event::kEnd, "8:01:00", std::nullopt, {"/a.wav"}, "1 passes"}});
        const Result r = ctl(QStringList{"history"} + args);
        QCOMPARE(r.code, code);
        QStringList got;
        // Field 1 of each tab-separated line is the event kind.
        for (const QString& l : r.lines)
            got << l.section(u'\t', 1, 1);
        QCOMPARE(got, events);
        if (code == 2)
            QVERIFY(r.err.contains("lingquanctl:"));
    }

    // With no journal file at all, even --late-ms 0 finds nothing to report and the code is 0.
    void noJournalYetIsAnEmptyHistory()
    {
        const Result r = ctl({"history", "--late-ms", "0"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.lines.isEmpty());
    }

    // Only regular files are read: a pipe or a device in the journal's place (or a rotated
    // generation's) is an error, never a wait or an endless read.
    void journalThatIsNoFileIsAnError_data()
    {
        // Generation 0 is the live journal; 2 is a rotated file whose path generationPath derives.
        QTest::addColumn<int>("generation");
        QTest::addColumn<QString>("kind"); // "fifo", "zero" (a link to /dev/zero), "folder"
        QTest::newRow("pipe") << 0 << "fifo";
        QTest::newRow("link to /dev/zero") << 0 << "zero";
        QTest::newRow("folder") << 0 << "folder";
        QTest::newRow("rotated generation a pipe") << 2 << "fifo";
    }
    void journalThatIsNoFileIsAnError()
    {
        QFETCH(int, generation);
        QFETCH(QString, kind);
        // A real journal is written first, so only the chosen generation is wrong.
        writeJournal({{QDateTime::currentDateTime(), event::kStart, "8:00:00", 10, {"/a.wav"}, {}}});
        const QString target = FileJournalWriter::generationPath(journalFile(), generation);
        // mkfifo, symlink and mkpath need the path free, so any existing file there is removed
        // first.
        QFile::remove(target);
        const QByteArray native = QFile::encodeName(target);
        if (kind == u"fifo")
            QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        else if (kind == u"zero")
            QCOMPARE(::symlink("/dev/zero", native.constData()), 0);
        else
            QVERIFY(QDir().mkpath(target));
        // A blocking open on a pipe, or an endless read of /dev/zero, would blow this 20-second
        // bound or ctl's one-minute kill.
        QElapsedTimer timer;
        timer.start();
        const Result r = ctl({"history"});
        QVERIFY(timer.elapsed() < 20000);
        QCOMPARE(r.code, 1);
        // The message has to name the offending file, not just the journal.
        QVERIFY2(r.err.contains(QFileInfo(target).fileName()) && r.err.contains(u"not a regular file"), qPrintable(r.err));
    }

    // A line that does not read as a journal line is reported with its place, and counts as a
    // fault: a start whose lateness cannot be read may have been late.
    void unreadableLinesAreReported_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("args");
        // The current time keeps every row's line inside --since today.
        const QByteArray when = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1();
        // Lateness with a letter inside it; the good lines' lateness of 10 is under 500, so the
        // code 1 can only come from this line.
        QTest::newRow("lateness not a number, --late-ms")
            << (when + "\tstart\t8:00:00\t12o0\t/a.wav\t-") << QStringList{"--late-ms", "500"};
        QTest::newRow("lateness not a number") << (when + "\tstart\t8:00:00\tlate\t/a.wav\t-") << QStringList{};
        QTest::newRow("torn line") << (when + "\tsta") << QStringList{"--since", "today"};
    }
    void unreadableLinesAreReported()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, args);
        writeJournal({{QDateTime::currentDateTime(), event::kStart, "7:00:00", 10, {"/a.wav"}, {}}});
        {
            QFile f(journalFile());
            // The QFile closes at the end of the block, so the raw bytes are in the file before
            // the second writeJournal appends.
            QVERIFY(f.open(QIODevice::Append));
            f.write(line + "\n");
        }
        writeJournal({{QDateTime::currentDateTime(), event::kEnd, "7:00:00", std::nullopt, {"/a.wav"}, {}}});
        const Result r = ctl(QStringList{"history"} + args);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines.size(), 2); // the two good lines
        QVERIFY2(r.err.contains(u"RingJournal.log:2:"), qPrintable(r.err));
        // Exactly one line of standard error: the bad line is reported once, with nothing else.
        QCOMPARE(r.err.count(u'\n'), 1);
    }

    void ringRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        // Empty means the ring must leave the journal empty.
        QTest::addColumn<QString>("journalNote"); // of the one line journaled; empty: none
        QTest::newRow("no such entry") << QStringList{"9:00:00"} << 1 << "";
        // Not in H:MM:SS form, so it is a usage error with code 2, unlike an unknown time with
        // code 1.
        QTest::newRow("not a time") << QStringList{"9:00"} << 2 << "";
        QTest::newRow("two times") << QStringList{"8:00:00", "9:00:00"} << 2 << "";
        QTest::newRow("missing file, journaled as a failed test")
            << QStringList{"8:00:00"} << 1 << "file missing: ";
        QTest::newRow("empty folder") << QStringList{"8:00:01"} << 1 << "empty folder";
    }
    void ringRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, journalNote);
        // gone.wav is added but never created, and the folder exists but holds nothing; their
        // library names at 0 and 1 are what the schedule entries use.
        const ProgramFolder folder(m_dir->path());
        Library library(folder);
        library.addFiles({m_dir->filePath("gone.wav")});
        QVERIFY(QDir().mkpath(m_dir->filePath("empty")));
        library.addFolder(m_dir->filePath("empty"));
        library.load();
        const QString gone = library.musicLib().nameAt(0);
        const QString empty = library.musicLib().nameAt(1);
        // 8:00:00 rings the missing file and 8:00:01 the empty folder.
        ini::writeString(folder.timeMusicList(), "Time", "8:00:00", "1,1," + gone);
        ini::writeString(folder.timeMusicList(), "TimeParams", "8:00:00", "1,1,1,0,,");
        ini::writeString(folder.timeMusicList(), "Time", "8:00:01", "0,1," + empty);
        ini::writeString(folder.timeMusicList(), "TimeParams", "8:00:01", "1,2,1,0,,");
        const Result r = ctl(QStringList{"ring"} + args);
        QCOMPARE(r.code, code);
        // History is read after the ring to see what the ring journaled.
        const Result h = ctl({"history"});
        if (journalNote.isEmpty()) {
            QVERIFY(h.lines.isEmpty());
            return;
        }
        QCOMPARE(h.lines.size(), 1);
        // Marked as a test by its kind: `status` counts no failed bell for it.
        QCOMPARE(h.lines[0].section(u'\t', 1, 1), event::kTestFailed);
        // Fields from 5 on form the note.
        QVERIFY2(h.lines[0].section(u'\t', 5).startsWith(journalNote), qPrintable(h.lines[0]));
        // A failed test still makes history's code 1.
        QCOMPARE(h.code, 1); // and history reports it
        // No bell of the schedule failed.
        const Result s = ctl({"status"});
        QVERIFY2(s.lines.contains(QStringLiteral("failures today: 0 failed, 0 late")), qPrintable(s.lines.join(u'\n')));
        QVERIFY(!s.lines.value(0).contains(QStringLiteral("failed bell")));
    }
};

// The tests only start processes and read files, so no GUI application is created.
QTEST_GUILESS_MAIN(TestCliHistory)
#include "tst_cli_history.moc"
