// lingquanctl zone and the zones and volume of schedule entries, run as a program on a
// temporary data folder. No sound server answers here, so sink names are stored unchecked.
#include "playback/core/Zones.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"
#include "storage/ini/IniStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace lq;

namespace {

// What one lingquanctl run left behind: exit code (-1 when it did not exit normally), whole
// standard output and whole standard error.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestCliZones : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests; init() empties it between them.
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;

    // Like the other tests' runner, but with a 30-second wait before the kill.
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
    // Files in the data folder that the tests read back directly to check what was stored.
    QString config() const { return m_dir.filePath(QStringLiteral("Config.ini")); }
    QString tml() const { return m_dir.filePath(QStringLiteral("TimeMusicList.ini")); }

private Q_SLOTS:
    // m_dir lives for the whole test case, so its top-level files and the Timetables folder are
    // removed here, and a one-byte a.mp3 is written for `library add`.
    void init()
    {
        for (const QString& f : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(f));
        QDir(m_dir.filePath(QStringLiteral("Timetables"))).removeRecursively();
        QFile track(m_dir.filePath(QStringLiteral("a.mp3")));
        QVERIFY(track.open(QIODevice::WriteOnly));
        track.write("x");
    }

    void setListRemove()
    {
        // A fresh folder lists only 全部, with "-" for its outputs.
        QCOMPARE(ctl({"zone", "list"}).out, QStringLiteral("全部\t-\n"));
        // A snapcast output of the form HOST:PORT/STREAM is accepted beside a plain sink name.
        Result r = ctl({"zone", "set", "教学楼", "sink-a,snapcast:10.0.0.5:1705/bells"});
        QCOMPARE(r.code, 0);
        // Stored, and said that no server could check the sink.
        QVERIFY2(r.err.contains(QStringLiteral("no sound server")), qPrintable(r.err));
        QCOMPARE(ctl({"zone", "set", "操场", "sink-b"}).code, 0);
        // 全部 comes last and joins every zone's outputs in the order the zones were set.
        QCOMPARE(ctl({"zone", "list"}).out,
                 QStringLiteral("教学楼\tsink-a,snapcast:10.0.0.5:1705/bells\n操场\tsink-b\n"
                                "全部\tsink-a,snapcast:10.0.0.5:1705/bells,sink-b\n"));
        QCOMPARE(ctl({"zone", "remove", "操场"}).code, 0);
        QVERIFY(!Zones(config()).exists(QStringLiteral("操场")));
        // A second removal finds no zone and fails with one message line and code 1.
        r = ctl({"zone", "remove", "操场"});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QStringLiteral("lingquanctl: no zone 操场\n"));
    }

    // Code 1 for refused values, code 2 for usage errors; says is text the error must contain.
    void badInputRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("every output") << QStringList{"zone", "set", "全部", "a"} << 1 << "全部";
        QTest::newRow("name as comment") << QStringList{"zone", "set", ";x", "a"} << 1 << "comment";
        QTest::newRow("no outputs") << QStringList{"zone", "set", "x", ","} << 1 << "at least one output";
        QTest::newRow("bad snapcast")
            << QStringList{"zone", "set", "x", "snapcast:h/s"} << 1 << "snapcast:HOST:PORT/STREAM";
        QTest::newRow("missing outputs") << QStringList{"zone", "set", "x"} << 2 << "missing outputs";
        QTest::newRow("unknown subcommand") << QStringList{"zone", "add"} << 2 << "unknown zone command";
    }
    void badInputRefused()
    {
        QFETCH(QStringList, args);
        const Result r = ctl(args);
        QTEST(r.code, "code");
        QFETCH(QString, says);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        // After any refusal, the zone section of Config.ini is still empty.
        QVERIFY(ini::readSection(config(), Zones::section()).isEmpty());
    }

    void entryZonesAndVolume()
    {
        // The one library entry is number 1, which the schedule entries below name.
        QCOMPARE(ctl({"library", "add", m_dir.filePath("a.mp3")}).code, 0);
        QCOMPARE(ctl({"zone", "set", "A", "sink-a"}).code, 0);
        QCOMPARE(ctl({"zone", "set", "B", "sink-b"}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "8:00:00", "1", "--zones", "A,B", "--volume", "40"}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "9:00:00", "1"}).code, 0);
        // Old columns as they were, the new ones after them.
        QCOMPARE(ctl({"schedule", "list"}).out,
                 QStringLiteral(
                     "8:00:00\t1\t0\t1\t1\t1\t1\t0\t\tA,B\t40\n9:00:00\t1\t0\t1\t1\t1\t1\t0\t\t全部\t100\n"));
        // In sections of their own; the defaults leave no line.
        QCOMPARE(ini::readSection(tml(), QStringLiteral("TimeZones")), QStringList{"8:00:00"});
        // Only 8:00:00 differs from the defaults (全部 and 100), so it alone has lines in TimeZones
        // and TimeVolume.
        QCOMPARE(ini::readString(tml(), QStringLiteral("TimeVolume"), QStringLiteral("8:00:00"), {}),
                 QStringLiteral("40"));

        // Bad zones and volumes are refused and store nothing.
        Result r = ctl({"schedule", "add", "10:00:00", "1", "--zones", "C"});
        // An unknown zone is refused with code 1, while 101, -1 and x are refused as usage errors
        // with code 2.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("no zone C")), qPrintable(r.err));
        for (const char* volume : {"101", "-1", "x"})
            QCOMPARE(ctl({"schedule", "add", "10:00:00", "1", "--volume", volume}).code, 2);
        // None of the refused adds left a 10:00:00 entry.
        QVERIFY(!ini::readSection(tml(), QStringLiteral("Time")).contains(QStringLiteral("10:00:00")));

        // A zone removed later is found by check; removing the entry takes its lines along.
        QCOMPARE(ctl({"zone", "remove", "B"}).code, 0);
        // check reports on standard output the entry naming the removed zone B.
        r = ctl({"check"});
        QVERIFY2(r.out.contains(QStringLiteral("names zone B, which does not exist")), qPrintable(r.out));
        QCOMPARE(ctl({"schedule", "remove", "8:00:00"}).code, 0);
        // Removing 8:00:00 also cleared its lines from both routing sections.
        QVERIFY(ini::readSection(tml(), QStringLiteral("TimeZones")).isEmpty());
        QVERIFY(ini::readSection(tml(), QStringLiteral("TimeVolume")).isEmpty());
    }

    // A timetable made from 默认作息, which here holds the entry added through lingquanctl, must carry
    // that entry's zones and volume.
    void copiedTimetableKeepsThem()
    {
        QCOMPARE(ctl({"library", "add", m_dir.filePath("a.mp3")}).code, 0);
        QCOMPARE(ctl({"zone", "set", "A", "sink-a"}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "8:00:00", "1", "--zones", "A", "--volume", "70"}).code, 0);
        const ProgramFolder folder(m_dir.path());
        Timetables timetables(folder);
        QVERIFY2(timetables.add(QStringLiteral("考试"), QStringLiteral("默认作息")),
                 qPrintable(timetables.lastError()));
        // The routing at 8:00:00 is zone A at volume 70, as given to `schedule add`.
        QCOMPARE(ScheduleFile(timetables.pathOf(QStringLiteral("考试"))).routingAt(QStringLiteral("8:00:00")),
                 (EntryRouting{{QStringLiteral("A")}, 70}));
        // After the rename, the file under the new name keeps the volume 70.
        QVERIFY(timetables.rename(QStringLiteral("考试"), QStringLiteral("期末")));
        QCOMPARE(ScheduleFile(timetables.pathOf(QStringLiteral("期末")))
                     .routingAt(QStringLiteral("8:00:00"))
                     .volume,
                 70);
    }
};

// No GUI application is created; the tests only run processes and read files.
QTEST_GUILESS_MAIN(TestCliZones)
#include "tst_cli_zones.moc"
