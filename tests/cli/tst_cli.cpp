// The command-line companion, run as a separate process on a temporary program folder.
#include "library/core/Library.h"
#include "storage/ini/Codec.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "tests/support/ReadOnlyGuard.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace lq;

namespace {

// Exit code and both output streams of one companion run. The code stays -1 when the process did
// not exit normally, for example when it crashed or was killed after the timeout.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private:
    // Program folder given to every run with --dir. init empties its plain files before each test
    // function but keeps its subfolders.
    QTemporaryDir m_dir;
    // The single-instance lock of the companion lives in the runtime folder: a private one
    // keeps these runs apart from a real session and from other tests.
    QTemporaryDir m_runtime;

    // Points XDG_RUNTIME_DIR at the private runtime folder and keeps the rest of the caller's
    // environment. Every launch in this class goes through it, so all runs of one test see the
    // same lock.
    void prepare(QProcess& p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        p.setProcessEnvironment(env);
    }

    // Runs the companion once on m_dir with the given arguments and waits for it. After 30 seconds
    // the process is killed, which yields code -1 instead of a hang. Both streams are read only
    // after the process ended, so they are complete.
    Result ctl(const QStringList& args)
    {
        QProcess p;
        prepare(p);
        p.start(QStringLiteral(LINGQUANCTL_PATH), QStringList{QStringLiteral("--dir"), m_dir.path()} + args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        // exitCode is only meaningful after a normal exit, so exitStatus is checked first.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // Creates or truncates a file in the program folder and returns its full path, or an empty
    // string when the file cannot be opened. The default one-byte content gives the file a real
    // size; an empty content still creates the file.
    QString makeFile(const QString& name, const QByteArray& content = "x")
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(content);
        return path;
    }

    // The file whose Music, Time and TimeParams sections the tests read directly to check what the
    // companion stored.
    QString tml() const { return m_dir.filePath(QStringLiteral("TimeMusicList.ini")); }

private Q_SLOTS:
    // Only plain files at the top level are deleted, so TimeMusicList.ini starts over for each
    // function and each data row. Folders made by earlier tests (bells, f1, f2) stay, and a later
    // mkdir on them just returns false.
    void init()
    {
        QVERIFY(m_dir.isValid());
        for (const QString& f : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(f));
    }

    // Code 2 marks a command line the companion cannot parse, 1 a well-formed request it cannot
    // carry out (disabling a time that has no entry), and 0 success. 25:99 and 13-1 are refused
    // while parsing, before any lookup.
    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no command") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{"ring"} << 2;
        QTest::newRow("unknown subcommand") << QStringList{"library", "shuffle"} << 2;
        QTest::newRow("bad time") << QStringList{"schedule", "remove", "25:99"} << 2;
        QTest::newRow("bad month-day") << QStringList{"holiday", "add", "13-1", "1-2"} << 2;
        QTest::newRow("trailing argument") << QStringList{"library", "list", "extra"} << 2;
        QTest::newRow("missing entry") << QStringList{"schedule", "disable", "9:00:00"} << 1;
        QTest::newRow("help") << QStringList{"help"} << 0;
    }
    // A refusal prints nothing on stdout and exactly one line on stderr, with the program prefix.
    // Help is recognised by the usage text containing "schedule add".
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const Result r = ctl(args);
        QCOMPARE(r.code, code);
        if (code != 0) {
            QVERIFY(r.out.isEmpty());
            // One line on stderr.
            QCOMPARE(r.err.count(u'\n'), 1);
            QVERIFY(r.err.startsWith(u"lingquanctl: "));
        } else {
            QVERIFY(r.out.contains(u"schedule add"));
        }
    }

    void libraryRoundTripWithTheWindowModules()
    {
        const QString a = makeFile(QStringLiteral("a.mp3"));
        const QString chinese = makeFile(QStringLiteral("上课铃.wav"));
        QDir(m_dir.path()).mkdir(QStringLiteral("bells"));

        // Library numbers follow the order of the arguments, starting at 1, and a folder is
        // printed with a trailing slash. The non-ASCII file name checks that a path survives the
        // trip through the file unchanged.
        Result r = ctl({"library", "add", a, chinese, m_dir.filePath("bells")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("1\t%1\n2\t%2\n3\t%3/\n").arg(a, chinese, m_dir.filePath("bells")));

        // What the companion wrote is what the window's library reads, and the reverse.
        Library library{ProgramFolder(m_dir.path())};
        library.load();
        // Library keys are the numbers as strings: the file the companion listed second is found
        // under "2".
        QCOMPARE(library.musicLib().value("2"), chinese);
        // gone.mp3 is never created, so the library stores a path that does not exist. The path
        // gets number 4, and list marks it missing.
        library.addFiles({m_dir.filePath("gone.mp3")});

        r = ctl({"library", "list"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts),
                 QStringList({"1\tfile\t" + a, "2\tfile\t" + chinese,
                              "3\tfolder\t" + m_dir.filePath("bells") + "/",
                              "4\tmissing\t" + m_dir.filePath("gone.mp3")}));

        // prune drops only missing paths and prints the numbers it removed, here just 4.
        r = ctl({"library", "prune"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("4\n"));
        // Removing number 1 leaves 2 and 3 unchanged: numbers are not reassigned after a removal.
        r = ctl({"library", "remove", "1"});
        QCOMPARE(r.code, 0);
        library.load();
        QCOMPARE(library.musicLib().names(), QStringList({"2", "3"}));
        // An unknown number is a request that cannot be carried out (code 1), not a usage error.
        QCOMPARE(ctl({"library", "remove", "9"}).code, 1);
        QCOMPARE(ctl({"library", "clear"}).code, 0);
        QCOMPARE(ctl({"library", "list"}).out, QString());
    }

    // Each row pairs a mistake with the exact text the companion must print after its prefix. The
    // test body adds two files and then two folders, so numbers 1 and 2 are files and 3 and 4 are
    // folders. Thus "1,3" mixes the two kinds and "3,4" holds two folders.
    void scheduleAddRefusesWhatTheEditorRefuses_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty repeat")
            << QStringList{"1", "--repeat", ""} << QStringLiteral("循环次数不能为空");
        QTest::newRow("letters in repeat")
            << QStringList{"1", "--repeat", "1a"} << QStringLiteral("循环次数必须为数字");
        QTest::newRow("no tracks") << QStringList{""} << QStringLiteral("歌曲铃声不能为空");
        QTest::newRow("no weekday") << QStringList{"1", "--weekly", "0000000"}
                                    << QStringLiteral("请至少选择一个周工作日");
        QTest::newRow("no month day")
            << QStringList{"1", "--monthly", ""} << QStringLiteral("请至少选择一个月工作日");
        QTest::newRow("file and folder")
            << QStringList{"1,3"}
            << QStringLiteral("不能在同一时段添加同时添加音频文件和目录，如要更改类型，请先清空之前的数据。");
        QTest::newRow("two folders") << QStringList{"3,4"} << QStringLiteral("不能在同一时段添加多个目录。");
    }
    // init removes TimeMusicList.ini before each row, so the four-item library is rebuilt every
    // time.
    void scheduleAddRefusesWhatTheEditorRefuses()
    {
        QFETCH(QStringList, extra);
        QFETCH(QString, message);
        QDir(m_dir.path()).mkdir("f1");
        QDir(m_dir.path()).mkdir("f2");
        QCOMPARE(ctl({"library", "add", makeFile("a.mp3"), makeFile("b.mp3"), m_dir.filePath("f1"),
                      m_dir.filePath("f2")})
                     .code,
                 0);
        const Result r = ctl(QStringList{"schedule", "add", "8:00:00"} + extra);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QStringLiteral("lingquanctl: %1\n").arg(message));
        // An empty Time section shows that a refused add kept no partial entry.
        QVERIFY(ini::readSection(tml(), "Time").isEmpty());
    }

    // The rows show how the values are stored. The key is the time with the hour unpadded
    // ("08:00:00" becomes "8:00:00"). The Time value holds the enabled flag, the exempt flag (1
    // with --exempt) and the library numbers. The parameter line holds the repeat count as typed
    // ("05" is kept), then 1 for files or 2 for a folder, 1 without --random or 2 with it, the
    // kind (0 daily, 1 weekly, 2 monthly, 3 fixed date, 4 once), and the kind's pattern or date.
    void scheduleStoresEveryField_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("params");
        QTest::newRow("daily") << QStringList{"8:05:00", "1,2"} << "8:05:00"
                               << "1,0,1,2"
                               << "1,1,1,0,,";
        QTest::newRow("weekly random exempt")
            << QStringList{"08:00:00", "2", "--repeat", "05", "--random", "--weekly", "1111100", "--exempt"}
            << "8:00:00"
            << "1,1,2"
            << "05,1,2,1,1111100,";
        // --monthly "1,31" becomes a 31-character string, one place per day of the month, with 1
        // in the first and the last place.
        QTest::newRow("monthly") << QStringList{"14:30:00", "1", "--monthly", "1,31"} << "14:30:00"
                                 << "1,0,1"
                                 << "1,1,1,2,1000000000000000000000000000001,";
        QTest::newRow("fixed date") << QStringList{"0:00:01", "1", "--date", "2024-05-01"} << "0:00:01"
                                    << "1,0,1"
                                    << "1,1,1,3,2024-05-01,";
        QTest::newRow("once, folder") << QStringList{"23:59:59", "3", "--once"} << "23:59:59"
                                      << "1,0,3"
                                      << "1,2,1,4,,";
    }
    // The library is built first, so numbers 1 and 2 are files and 3 is the folder f1. stderr is
    // compared before the code so that a refusal shows its message in the failure.
    void scheduleStoresEveryField()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, key);
        QFETCH(QString, time);
        QFETCH(QString, params);
        QDir(m_dir.path()).mkdir("f1");
        QCOMPARE(ctl({"library", "add", makeFile("a.mp3"), makeFile("b.mp3"), m_dir.filePath("f1")}).code, 0);
        const Result r = ctl(QStringList{"schedule", "add"} + args);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, key + "\n");
        QCOMPARE(ini::readString(tml(), "Time", key, "-"), time);
        QCOMPARE(ini::readString(tml(), "TimeParams", key, "-"), params);
    }

    // disable and enable flip only the first field of the Time value. A zero-padded key such as
    // "08:00:00" still finds the entry stored as "8:00:00".
    void scheduleSwitchRemoveClear()
    {
        QCOMPARE(ctl({"library", "add", makeFile("a.mp3")}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "8:00:00", "1"}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "9:00:00", "1", "--exempt"}).code, 0);
        QCOMPARE(ctl({"schedule", "disable", "08:00:00"}).code, 0);
        QCOMPARE(ini::readString(tml(), "Time", "8:00:00", ""), QStringLiteral("0,0,1"));
        // list prints one tab-separated row per entry, starting with the key, the enabled flag and
        // the exempt flag as they are stored in Time.
        QCOMPARE(ctl({"schedule", "list"}).out,
                 QStringLiteral("8:00:00\t0\t0\t1\t1\t1\t1\t0\t\t全部\t100\n9:00:00\t1\t1\t1\t1\t1\t1\t0\t\t全部\t100\n"));
        QCOMPARE(ctl({"schedule", "enable", "8:00:00"}).code, 0);
        QCOMPARE(ini::readString(tml(), "Time", "8:00:00", ""), QStringLiteral("1,0,1"));
        // remove deletes the key from both sections, so only 9:00:00 is left in TimeParams.
        QCOMPARE(ctl({"schedule", "remove", "8:00:00"}).code, 0);
        QCOMPARE(ini::readSection(tml(), "TimeParams"), QStringList{"9:00:00"});
        QCOMPARE(ctl({"schedule", "clear"}).code, 0);
        QVERIFY(ini::readSection(tml(), "Time").isEmpty());
        QVERIFY(ini::readSection(tml(), "TimeParams").isEmpty());
    }

    // The entries cover the cases next must handle: a weekly entry, an exempt entry, a one-off and
    // a disabled entry that must never appear.
    void holidaysAndNext()
    {
        const QString a = makeFile("a.mp3");
        QCOMPARE(ctl({"library", "add", a}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "8:00:00", "1", "--weekly", "1000001"}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "9:00:00", "1", "--exempt"}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "10:00:00", "1", "--once"}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "11:00:00", "1"}).code, 0);
        QCOMPARE(ctl({"schedule", "disable", "11:00:00"}).code, 0);
        // The period runs over the year end, from 25 December to 5 January. list prints the
        // month-day without the leading zero that was typed.
        QCOMPARE(ctl({"holiday", "add", "12-25", "01-05"}).code, 0);
        QCOMPARE(ctl({"holiday", "list"}).out, QStringLiteral("12-25\t1-5\n"));

        // 2024-12-30 is a Monday inside the period: only the exempt entry rings until 6 January.
        const Result r = ctl({"next", "--count", "4", "--from", "2024-12-30 8:00:00"});
        // Each output row gives the ringing date and time, the entry's key, the timetable (here
        // the default one) and the track path.
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QStringLiteral("2024-12-30 9:00:00\t9:00:00\t默认作息\t%1\n"
                                       "2024-12-31 9:00:00\t9:00:00\t默认作息\t%1\n"
                                       "2025-01-01 9:00:00\t9:00:00\t默认作息\t%1\n"
                                       "2025-01-02 9:00:00\t9:00:00\t默认作息\t%1\n")
                            .arg(a));
        // Sunday 5 January is still inside the period, and its exempt 9:00 has already passed at
        // 9:00:01. So the first rings come on Monday 6 January: the weekly 8:00, the exempt 9:00
        // and the one-off 10:00. The disabled 11:00 never shows.
        const Result later = ctl({"next", "--count", "3", "--from", "2025-01-05 9:00:01"});
        QCOMPARE(later.out, QStringLiteral("2025-01-06 8:00:00\t8:00:00\t默认作息\t%1\n"
                                           "2025-01-06 9:00:00\t9:00:00\t默认作息\t%1\n"
                                           "2025-01-06 10:00:00\t10:00:00\t默认作息\t%1\n")
                                .arg(a));

        QCOMPARE(ctl({"holiday", "remove", "12-25"}).code, 0);
        QCOMPARE(ctl({"holiday", "list"}).out, QString());
        // Removing a period that is already gone fails with code 1.
        QCOMPARE(ctl({"holiday", "remove", "12-25"}).code, 1);
    }

    void checkReportsProblems()
    {
        QCOMPARE(ctl({"library", "add", makeFile("a.mp3")}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "8:00:00", "1"}).code, 0);
        // A clean folder apart from the files not written yet.
        QVERIFY(makeFile("Config.ini", "").size() > 0);
        QVERIFY(makeFile("user.dat", "").size() > 0);
        Result r = ctl({"check"});
        QCOMPARE(r.out, QString());
        QCOMPARE(r.code, 0);

        // Each write breaks one rule. The key is zero-padded. Library number 7 goes beyond the
        // single track. The weekly pattern has two digits where the weekly rows above have seven.
        // A Music value is stored as plain text where check expects Base64. The valid 8:00:00
        // entry from above stays and yields no finding.
        QVERIFY(ini::writeString(tml(), "Time", "08:00:00", "1,0,7"));
        QVERIFY(ini::writeString(tml(), "TimeParams", "08:00:00", "1,1,1,1,11,"));
        QVERIFY(ini::writeString(tml(), "Music", "2", "plain/path.mp3"));
        r = ctl({"check"});
        // Any finding makes check exit with code 1. Each output line gives the file, section, key
        // and message, separated by tabs.
        QCOMPARE(r.code, 1);
        // Each problem once, the library's first, then the schedule's in file order: the library
        // and the schedule are checked side by side and their findings joined.
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts),
                 QStringList({"TimeMusicList.ini\tMusic\t2\tenciphered value is not Base64 text",
                              "TimeMusicList.ini\tTime\t08:00:00\tkey is not a time of day written H:mm:ss",
                              "TimeMusicList.ini\tTime\t08:00:00\tlibrary number 7 is not in the library",
                              "TimeMusicList.ini\tTimeParams\t08:00:00\tkey is not a time of day written H:mm:ss",
                              "TimeMusicList.ini\tTimeParams\t08:00:00\tparameter line does not parse: 1,1,1,1,11,"}));
    }

    void iniAndValueCommands()
    {
        // The ini commands work on any file path, not only the files of the program folder.
        const QString file = m_dir.filePath("x.ini");
        QCOMPARE(ctl({"ini", "set", file, "用户", "名字", "张三"}).code, 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Stored in code page 936, read back as UTF-8 text.
        QCOMPARE(f.readAll(), codec::toLocal8(QStringLiteral("[用户]\r\n名字=张三\r\n")));
        // A missing key prints the default given as the last argument.
        QCOMPARE(ctl({"ini", "get", file, "用户", "名字"}).out, QStringLiteral("张三\n"));
        QCOMPARE(ctl({"ini", "get", file, "用户", "无", "缺省"}).out, QStringLiteral("缺省\n"));
        QCOMPARE(ctl({"ini", "set", file, "用户", "b", "2"}).code, 0);
        // keys and values list the keys in the order they were added.
        QCOMPARE(ctl({"ini", "keys", file, "用户"}).out, QStringLiteral("名字\nb\n"));
        QCOMPARE(ctl({"ini", "values", file, "用户"}).out, QStringLiteral("名字=张三\nb=2\n"));
        QCOMPARE(ctl({"ini", "delete", file, "用户", "b"}).code, 0);
        // erase removes the whole section, so keys then prints nothing.
        QCOMPARE(ctl({"ini", "erase", file, "用户"}).code, 0);
        QCOMPARE(ctl({"ini", "keys", file, "用户"}).out, QString());

        // value encrypt must print exactly what ValueCipher produces in process, and decrypt must
        // reverse it. This way values written by either side read back on the other.
        const Result enc = ctl({"value", "encrypt", "D:\\音乐\\a.mp3"});
        QCOMPARE(enc.code, 0);
        QCOMPARE(enc.out.trimmed(), ValueCipher().encipherText(QStringLiteral("D:\\音乐\\a.mp3")));
        QCOMPARE(ctl({"value", "decrypt", enc.out.trimmed()}).out, QStringLiteral("D:\\音乐\\a.mp3\n"));
    }

    void readOnlyFolderFailsAndChangesNothing()
    {
        // The entry written here gives the file content that is compared after every refused
        // write.
        QCOMPARE(ctl({"library", "add", makeFile("a.mp3")}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "8:00:00", "1"}).code, 0);
        QFile f(tml());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        {
            // A read-only file in a read-only folder (a writable file alone is written in
            // place, see tst_datafiles).
            test::ReadOnlyGuard fileGuard(tml());
            // When a guard cannot make its path read-only, it gives a reason. The test is then
            // skipped with that reason instead of passing without testing anything.
            if (!fileGuard.active())
                QSKIP(qPrintable(fileGuard.reason()));
            test::ReadOnlyGuard guard(m_dir.path());
            if (!guard.active())
                QSKIP(qPrintable(guard.reason()));
            // One command per kind of change: adding, switching and clearing schedule entries,
            // adding to the library, and adding a holiday period.
            const QList<QStringList> writes = {{"schedule", "add", "9:00:00", "1"},
                                               {"schedule", "disable", "8:00:00"},
                                               {"schedule", "clear"},
                                               {"library", "add", m_dir.filePath("a.mp3")},
                                               {"holiday", "add", "5-1", "5-7"}};
            for (const QStringList& args : writes) {
                const Result r = ctl(args);
                // Every refusal is code 1 with a single stderr line. Either of two wordings is
                // accepted for the write error.
                QVERIFY2(r.code == 1, qPrintable(args.join(u' ') + ": " + r.err));
                QCOMPARE(r.err.count(u'\n'), 1);
                QVERIFY2(r.err.contains(u"cannot write") || r.err.contains(u"Unable to write to"),
                         qPrintable(r.err));
            }
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The file must match the snapshot byte for byte, so no command changed it partly
            // before failing.
            QCOMPARE(f.readAll(), before);
            f.close();
        }
    }

    void runRingsOnTheRealClock()
    {
        // sox makes a real half-second 660 Hz stereo tone; without sox the test is skipped.
        if (QStandardPaths::findExecutable("sox").isEmpty())
            QSKIP("sox is not installed");
        const QString wav = m_dir.filePath("tone.wav");
        QCOMPARE(
            QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", wav, "synth", "0.5", "sine", "660"}),
            0);
        QCOMPARE(ctl({"library", "add", wav}).code, 0);
        // The entry is due three seconds from now. The key pads minutes and seconds to two digits
        // but not the hour, which matches H:mm:ss (9:05:07, for example).
        const QDateTime due = QDateTime::currentDateTime().addSecs(3);
        const QString key = QStringLiteral("%1:%2:%3")
                                .arg(due.time().hour())
                                .arg(due.time().minute(), 2, 10, QLatin1Char('0'))
                                .arg(due.time().second(), 2, 10, QLatin1Char('0'));
        // "1,1" plays the same track twice, so two track lines are expected after the start line.
        QCOMPARE(ctl({"schedule", "add", key, "1,1", "--once"}).code, 0);

        QProcess run;
        prepare(run);
        run.start(QStringLiteral(LINGQUANCTL_PATH), {"--dir", m_dir.path(), "run"});
        QVERIFY(run.waitForStarted(5000));
        QString output;
        QDeadlineTimer deadline(15000);
        // Reads output until two track lines have appeared or 15 seconds pass. A track line counts
        // whether it opens the output or follows a newline; the startsWith term adds 0 or 1.
        while (!deadline.hasExpired() && output.count(u"\ntrack\t") + output.startsWith(u"track\t") < 2) {
            run.waitForReadyRead(500);
            output += QString::fromUtf8(run.readAllStandardOutput());
        }
        // The run must stop on terminate with a normal exit and code 0. Output still buffered is
        // read afterwards.
        run.terminate();
        QVERIFY(run.waitForFinished(10000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        output += QString::fromUtf8(run.readAllStandardOutput());

        const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 3, qPrintable(output));
        // The start line holds the planned time and the actual start time, both with milliseconds,
        // followed by the key.
        const QStringList start = lines[0].split(u'\t');
        QCOMPARE(start.value(0), QStringLiteral("start"));
        QCOMPARE(start.value(3), key);
        const QDateTime planned = QDateTime::fromString(start.value(1), "yyyy-MM-dd HH:mm:ss.zzz");
        const QDateTime started = QDateTime::fromString(start.value(2), "yyyy-MM-dd HH:mm:ss.zzz");
        // The planned second must be the one written into the key. The start must come at or after
        // it, by less than half a second.
        QCOMPARE(planned.time().second(), due.time().second());
        QVERIFY(started >= planned);
        QVERIFY2(planned.msecsTo(started) < 500, qPrintable(output));
        QCOMPARE(lines[1].section(u'\t', 0, 0), QStringLiteral("track"));
        // section from the fourth field to the end compares each track's path as a whole.
        QCOMPARE(lines[1].section(u'\t', 3), wav);
        QCOMPARE(lines[2].section(u'\t', 3), wav);
        // The temporary entry is gone from the file once it started.
        QVERIFY(ini::readSection(tml(), "Time").isEmpty());
    }

    void secondRunIsRefusedWhileOneRuns()
    {
        QProcess first;
        prepare(first);
        first.start(QStringLiteral(LINGQUANCTL_PATH), {"--dir", m_dir.path(), "run"});
        QVERIFY(first.waitForStarted(5000));
        // The one-second wait lets the first run take the lock before the second run starts. The
        // second run finishes while the first still holds the lock.
        QTest::qWait(1000);
        const Result second = ctl({"run"});
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(second.code, 1);
        QVERIFY(second.err.contains(u"already running"));
    }

    // Run by the user service, a refused start waits for the holder and takes over the moment
    // it ends, instead of failing into a restart loop.
    void serviceRunWaitsForTheHolder()
    {
        QProcess first;
        prepare(first);
        first.start(QStringLiteral(LINGQUANCTL_PATH), {"--dir", m_dir.path(), "run"});
        QVERIFY(first.waitForStarted(5000));
        QTest::qWait(1000);
        QProcess service;
        prepare(service);
        // The service run starts from the environment prepare set, so it shares the runtime
        // folder; only this run also gets LINGQUAN_SERVICE.
        QProcessEnvironment env = service.processEnvironment();
        env.insert(QStringLiteral("LINGQUAN_SERVICE"), QStringLiteral("lingquan-bells.service"));
        service.setProcessEnvironment(env);
        service.start(QStringLiteral(LINGQUANCTL_PATH), {"--dir", m_dir.path(), "run"});
        QVERIFY(service.waitForStarted(5000));
        // Still running after 1.5 seconds means the service run waits instead of exiting with a
        // refusal. Its stderr must say it is waiting.
        QVERIFY(!service.waitForFinished(1500));
        QVERIFY(QString::fromUtf8(service.readAllStandardError()).contains(u"waiting"));
        // Each run that really starts writes a program-start line to the ring journal, so counting
        // these lines shows whether the service run took over. A journal that cannot be opened
        // counts as 0.
        const QString journal = m_dir.filePath(QStringLiteral("RingJournal.log"));
        auto starts = [&] {
            QFile f(journal);
            return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\tprogram-start\t")) : 0;
        };
        QCOMPARE(starts(), 1);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        // Polls for up to 4 seconds for the second start after the holder exited. The service run
        // must then still be running and exit with code 0 when terminated.
        QTRY_COMPARE_WITH_TIMEOUT(starts(), 2, 4000);
        QCOMPARE(service.state(), QProcess::Running);
        service.terminate();
        QVERIFY(service.waitForFinished(10000));
        QCOMPARE(service.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
