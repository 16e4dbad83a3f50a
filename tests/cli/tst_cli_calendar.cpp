// lingquanctl timetable and calendar, run as a separate process on a temporary data folder:
// what they store and show, and that bad input is refused with the file and line named and
// nothing stored changed.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Exit code and the full stdout and stderr of one run. The code is -1 after an abnormal exit.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

// Returns the whole file, or an empty array when it cannot be opened, so a byte comparison still
// works if the file was never written.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCliCalendar : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;

    // Same launcher as in tst_cli: a private XDG_RUNTIME_DIR, --dir on the temporary folder, and a
    // kill after 30 seconds.
    Result ctl(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LINGQUANCTL_PATH), QStringList{QStringLiteral("--dir"), m_dir.path()} + args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // Returns an empty path when the file cannot be opened, which callers check when they write
    // into timetables/.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(content);
        return path;
    }

    // Calendar.ini, whose bytes are compared before and after refused commands.
    QString calendarFile() const { return m_dir.filePath(QStringLiteral("Calendar.ini")); }

private Q_SLOTS:
    // Removes the whole folder, including timetables/, then recreates it with a.mp3 as library
    // number 1. Each function and data row therefore starts with one track and only the default
    // timetable.
    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
        QCOMPARE(ctl({"library", "add", writeFile("a.mp3", "x")}).code, 0);
    }

    void timetablesAndTheirEntries()
    {
        QCOMPARE(ctl({"timetable", "add", "夏季作息"}).code, 0);
        // 8:00 is accepted without seconds and stored as 8:00:00. An add without --timetable goes
        // to 默认作息, the default timetable.
        QCOMPARE(ctl({"schedule", "add", "8:00", "1", "--timetable", "夏季作息"}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "9:00", "1"}).code, 0);
        // --copy-from copies the entries, so 考试 also has 8:00:00, and the list shows one entry in
        // each of the three timetables.
        QCOMPARE(ctl({"timetable", "add", "考试", "--copy-from", "夏季作息"}).code, 0);
        QCOMPARE(ctl({"timetable", "list"}).out, QStringLiteral("默认作息\t1\n夏季作息\t1\n考试\t1\n"));
        // The time is unique within its timetable only.
        QVERIFY(ctl({"schedule", "list", "--timetable", "考试"}).out.startsWith("8:00:00\t"));
        QVERIFY(ctl({"schedule", "list", "--timetable", "默认作息"}).out.startsWith("9:00:00\t"));
        // Listing a timetable that does not exist fails with code 1.
        QCOMPARE(ctl({"schedule", "list", "--timetable", "没有"}).code, 1);

        QCOMPARE(ctl({"calendar", "day", "set", "2026-06-22", "2026-06-23", "timetable", "考试"}).code, 0);
        // A timetable still named by calendar days cannot be removed, and the refusal lists every
        // such date.
        const Result refused = ctl({"timetable", "remove", "考试"});
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains("2026-06-22") && refused.err.contains("2026-06-23"), qPrintable(refused.err));
        // Renamed, the calendar follows the name.
        QCOMPARE(ctl({"timetable", "rename", "考试", "期末"}).code, 0);
        // show prints the date, the ISO weekday (1 for Monday 22 June 2026), the timetable, the
        // weekday whose bells ring, on or off, and the rule that decided.
        QCOMPARE(ctl({"calendar", "show", "--from", "2026-06-22", "--days", "1"}).out,
                 QStringLiteral("2026-06-22\t1\t期末\t1\ton\tday: 2026-06-22\n"));
        QCOMPARE(ctl({"calendar", "day", "clear", "2026-06-22", "2026-06-23"}).code, 0);
        // Once its days are cleared, the timetable is no longer named anywhere and its removal
        // succeeds.
        QCOMPARE(ctl({"timetable", "remove", "期末"}).code, 0);
    }

    // Each row is a name the add must refuse, paired with a word the message must contain: a path
    // separator, dots, a control character, an empty name, a name over 64 characters, and the
    // default's own name.
    void badNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("says");
        QTest::newRow("slash") << "a/b" << "/";
        QTest::newRow("dots") << ".." << "..";
        QTest::newRow("control") << "a\tb" << "control";
        QTest::newRow("empty") << "" << "empty";
        QTest::newRow("65 characters") << QString(65, u'x') << "64";
        QTest::newRow("the default's") << "默认作息" << "default";
    }
    void badNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, says);
        const Result r = ctl({"timetable", "add", name});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        // No timetable file may appear for a refused name.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("timetables/x.ini")));
    }

    void showImportedYear()
    {
        QCOMPARE(ctl({"timetable", "add", "冬季作息"}).code, 0);
        // The period runs from 1 October to 30 April, so it wraps over the year end and covers
        // January 2026.
        QCOMPARE(ctl({"calendar", "period", "add", "10-1", "4-30", "冬季作息", "--label", "冬令"}).code, 0);
        QCOMPARE(ctl({"calendar", "import", QStringLiteral(LQ_HOLIDAY_DATA "/2026.ics")}).code, 0);
        QCOMPARE(ctl({"calendar", "day", "set", "2026-01-05", "off", "--label", "雪天"}).code, 0);
        QCOMPARE(ctl({"holiday", "add", "7-20", "8-31"}).code, 0);
        const Result r = ctl({"calendar", "show", "--from", "2026-01-01", "--days", "5"});
        // 1 to 3 January are imported days off. Sunday 4 January is an imported make-up day that
        // rings as weekday 5. 5 January is set off by hand, and that day setting is the rule
        // named.
        QCOMPARE(r.out, QStringLiteral("2026-01-01\t4\t冬季作息\t4\toff\timported: 元旦\n"
                                       "2026-01-02\t5\t冬季作息\t5\toff\timported: 元旦\n"
                                       "2026-01-03\t6\t冬季作息\t6\toff\timported: 元旦\n"
                                       "2026-01-04\t7\t冬季作息\t5\ton\timported: 元旦\n"
                                       "2026-01-05\t1\t冬季作息\t1\toff\tday: 雪天\n"));
        // 3 August falls inside the holiday period and outside the winter period, so the default
        // timetable is named and the day is off.
        QCOMPARE(ctl({"calendar", "show", "--from", "2026-08-03", "--days", "1"}).out,
                 QStringLiteral("2026-08-03\t1\t默认作息\t1\toff\tholiday: 7-20..8-31\n"));
        QCOMPARE(ctl({"calendar", "makeup", "off"}).code, 0);
        // With make-up days no longer followed, 4 January rings as the Sunday it is, and the
        // winter period is the rule named.
        QCOMPARE(ctl({"calendar", "show", "--from", "2026-01-04", "--days", "1"}).out,
                 QStringLiteral("2026-01-04\t7\t冬季作息\t7\ton\tperiod: 冬令\n"));
    }

    // Each row must fail with code 1, name the bad value (or the file and line) on stderr, and
    // leave Calendar.ini unchanged byte for byte. 2-30 and 2027-02-29 are dates that do not exist.
    // NOTES and BROKEN are replaced in the test body by the paths of the files it writes.
    void badInputChangesNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        const QString broken = QStringLiteral(LQ_HOLIDAY_DATA "/broken.json");
        QTest::newRow("2-30") << QStringList{"calendar", "period", "add", "2-1", "2-30", "默认作息"} << "2-30";
        QTest::newRow("2027-02-29") << QStringList{"calendar", "day", "set", "2027-02-29", "off"} << "2027-02-29";
        QTest::newRow("dated end before begin")
            << QStringList{"calendar", "period", "add", "2026-07-01", "2026-06-01", "默认作息"} << "before";
        QTest::newRow("unknown timetable")
            << QStringList{"calendar", "day", "set", "2026-06-01", "timetable", "没有"} << "没有";
        QTest::newRow("bad weekday") << QStringList{"calendar", "day", "set", "2026-06-06", "workday", "8"} << "8";
        QTest::newRow("neither JSON nor ICS") << QStringList{"calendar", "import", "NOTES"} << "NOTES: line 1";
        QTest::newRow("JSON with a bad day among good ones")
            << QStringList{"calendar", "import", "BROKEN"} << "BROKEN: line 4: not a date that exists: 2026-02-30";
    }
    void badInputChangesNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const QString notes = writeFile("notes.txt", "just words\n");
        const QString broken = writeFile("broken.json", "{\"year\": 2026, \"days\": [\n"
                                                        " {\"name\": \"A\", \"date\": \"2026-01-01\", \"isOffDay\": true},\n"
                                                        " {\"name\": \"B\", \"date\": \"2026-01-04\", \"isOffDay\": false},\n"
                                                        " {\"name\": \"C\", \"date\": \"2026-02-30\", \"isOffDay\": true}\n]}\n");
        args.replaceInStrings("NOTES", notes);
        args.replaceInStrings("BROKEN", broken);
        says.replace("NOTES", notes).replace("BROKEN", broken);
        // Importing a year and adding a period first gives Calendar.ini real content, so an
        // unchanged file is a meaningful check.
        QCOMPARE(ctl({"calendar", "import", QStringLiteral(LQ_HOLIDAY_DATA "/2025.json")}).code, 0);
        QCOMPARE(ctl({"calendar", "period", "add", "5-1", "9-30", "默认作息"}).code, 0);
        const QByteArray before = readAll(calendarFile());

        const Result r = ctl(args);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QCOMPARE(readAll(calendarFile()), before);
    }

    void garbageInTheFileStopsEveryChange()
    {
        writeFile("Calendar.ini", "[Calendar]\r\nFollowMakeup=1\r\n[Days]\r\n2026-13-01=off,,,\r\n");
        const QByteArray before = readAll(calendarFile());
        for (const QStringList& args : {QStringList{"calendar", "show"}, QStringList{"calendar", "makeup", "off"},
                                        QStringList{"calendar", "day", "set", "2026-06-01", "off"}}) {
            const Result r = ctl(args);
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QDir::toNativeSeparators(calendarFile()) + ": line 4: "), qPrintable(r.err));
        }
        QCOMPARE(readAll(calendarFile()), before);
        // check names it too, and the period's timetable gone from outside.
        QCOMPARE(ctl({"timetable", "add", "夏季作息"}).code, 0);
        // A calendar change still fails after the timetable add, since the broken file is
        // unchanged.
        QCOMPARE(ctl({"calendar", "day", "clear", "2026-06-01"}).code, 1);
        const Result check = ctl({"check"});
        QCOMPARE(check.code, 1);
        // In check's line for this problem the section field is empty and the key field holds the
        // line number.
        QVERIFY2(check.out.contains("Calendar.ini\t\tline 4\t"), qPrintable(check.out));
    }

    void checkNamesAGoneTimetable()
    {
        QCOMPARE(ctl({"timetable", "add", "夏季作息"}).code, 0);
        QCOMPARE(ctl({"calendar", "period", "add", "5-1", "9-30", "夏季作息"}).code, 0);
        // Deleting the timetable's file from outside leaves a period that names a timetable that
        // is gone.
        QVERIFY(QFile::remove(m_dir.filePath("timetables/夏季作息.ini")));
        const Result check = ctl({"check"});
        QVERIFY2(check.out.contains("Calendar.ini\tPeriods\t1\tnames timetable 夏季作息, which does not exist"),
                 qPrintable(check.out));
        // show falls back to the default timetable and says so in the rule column.
        QCOMPARE(ctl({"calendar", "show", "--from", "2026-06-01", "--days", "1"}).out,
                 QStringLiteral("2026-06-01\t1\t默认作息\t1\ton\tperiod: 夏季作息 (no timetable 夏季作息: 默认作息 rings)\n"));
    }

    // check reads each named timetable by the rules of TimeMusicList.ini's entries, against the
    // one library, and names the timetable's file.
    void checkReadsTheNamedTimetables_data()
    {
        // Each row overwrites the file of timetable 考试 with the given content. The library has
        // only number 1, so 7 is unknown, and a key written twice is reported with its count.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // empty: nothing about the timetable
        const QByteArray params = "[TimeParams]\r\n8:00:00=1,1,1,0,,\r\n";
        QTest::newRow("good") << QByteArray("[Time]\r\n8:00:00=1,0,1\r\n" + params) << QString();
        QTest::newRow("a number the library lacks")
            << QByteArray("[Time]\r\n8:00:00=1,0,7\r\n" + params)
            << "timetables/考试.ini\tTime\t8:00:00\tlibrary number 7 is not in the library";
        QTest::newRow("no parameter line")
            << QByteArray("[Time]\r\n8:00:00=1,0,1\r\n")
            << "timetables/考试.ini\tTimeParams\t8:00:00\tentry has no parameter line";
        QTest::newRow("a parameter line that does not parse")
            << QByteArray("[Time]\r\n8:00:00=1,0,1\r\n[TimeParams]\r\n8:00:00=1,1,1,9,,\r\n")
            << "timetables/考试.ini\tTimeParams\t8:00:00\tparameter line does not parse";
        QTest::newRow("a time twice") << QByteArray("[Time]\r\n8:00:00=1,0,1\r\n8:00:00=0,0,1\r\n" + params)
                                      << "timetables/考试.ini\tTime\t8:00:00\tkey occurs 2 times";
    }
    void checkReadsTheNamedTimetables()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        // The add creates timetables/ and the timetable's file, which writeFile then overwrites.
        // An empty returned path means the write failed.
        QCOMPARE(ctl({"timetable", "add", "考试"}).code, 0);
        QVERIFY(!writeFile(QStringLiteral("timetables/考试.ini"), content).isEmpty());
        const Result check = ctl({"check"});
        // For the good content no finding may name timetables/; the exit code is not checked in
        // that case.
        if (expected.isEmpty()) {
            QVERIFY2(!check.out.contains("timetables/"), qPrintable(check.out));
        } else {
            QCOMPARE(check.code, 1);
            QVERIFY2(check.out.contains(expected), qPrintable(check.out));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliCalendar)
#include "tst_cli_calendar.moc"
