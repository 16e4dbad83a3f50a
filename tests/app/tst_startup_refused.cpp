// The whole start-up on data files that cannot be written: the windows show what the files
// say, the bells and the automatic shutdown follow them, and whatever could not be written back
// is told in one report.
#include "app/Application.h"
#include "app/Composition.h"
#include "app/MainWindow.h"
#include "library/core/Library.h"
#include "schedule/core/Scheduler.h"
#include "storage/files/FileChangeSource.h"
#include "storage/ini/IniStore.h"
#include "system/core/Autostart.h"
#include "system/core/ShutdownScheduler.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"
#include "tests/support/ScriptedPrompter.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

using namespace lq;
using namespace lq::test;

namespace {

// Creates the folder and any missing parents, then returns the same path so that a member
// initialiser can use it. The result of mkpath is not checked; a folder that could not be made
// shows up later as a failed file write.
QString makeFolder(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

// Holds one full set of fakes and the composition built over them. Declaration order matters:
// folder and autostart take paths from dir, so dir comes first. app is declared last, so it is
// destroyed before the fakes it was given.
struct Rig
{
    QTemporaryDir dir;
    // The data files in a folder of their own, so it can be made read-only alone.
    ProgramFolder folder{makeFolder(dir.filePath("data"))};
    // 6 May 2024 is a Monday, and the clock starts two seconds before 8:00, so moving it a little
    // past 8:00 crosses a bell set for that time.
    FakeClock clock{QDateTime(QDate(2024, 5, 6), QTime(7, 59, 58))};
    ScriptedPrompter prompter;
    FakeFileChooser chooser;
    FakeMediaDevice device;
    FakeCommandRunner runner;
    // Autostart entries go into the temporary directory, so isRegistered only sees what this test
    // registered.
    XdgAutostart autostart{dir.filePath("autostart")};
    // Passed to the composition by address; it is declared before app, so it outlives it.
    storage::FileChangeSource changes;
    std::unique_ptr<Composition> app;

    // Builds the composition only when the test asks, so the files can be written and locked
    // first. The tests call loadAllData separately afterwards.
    void build()
    {
        app = std::make_unique<Composition>(PlatformServices{folder, clock, prompter, chooser, device, runner,
                                                             autostart, dir.filePath("lingquan"), &changes});
    }
    // Finds a main-window check box by object name; returns null if no child has that name.
    QCheckBox* box(const char* name) const { return app->mainWindow().findChild<QCheckBox*>(name); }
};

// Joins the text of every shown prompt with a separator line, so a failing QVERIFY2 prints all of
// them at once.
QString shownTexts(const ScriptedPrompter& prompter)
{
    QStringList texts;
    for (const auto& s : prompter.shown)
        texts << s.text;
    return texts.join(QStringLiteral("\n--\n"));
}

} // namespace

class TestStartupRefused : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        setUpApplication(*qApp);
        QVERIFY(m_home.isValid());
        // Points the XDG config and data homes into m_home before any test builds a composition,
        // so paths derived from these variables end up in a temporary folder.
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
    }

    void readOnlyConfig_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QTime>("shutdownTime");
        QTest::addColumn<QStringList>("notStored"); // empty: no prompt at all
        // Every key is present and the time has no leading zero on the hour. Nothing falls back to
        // a default, so nothing needs writing and no prompt may appear.
        QTest::newRow("every key, time as H:mm:ss")
            << QByteArray("[Base]\r\nAutoStart=1\r\nShotdown=1\r\nShotdownTime=8:30:00\r\nShotdownHint=0\r\n"
                          "GuanjiHintFengzhong=1\r\n[Week]\r\nMonday=1\r\nTuesday=1\r\nWednesday=1\r\nThursday=1\r\n"
                          "Friday=1\r\nSaturday=0\r\nSunday=0\r\n")
            << QTime(8, 30) << QStringList();
        // Only a holiday is present, so every [Base] key and the five weekdays load as defaults.
        // Those defaults must be written back, the write fails on the read-only file, and all of
        // them must be named in one report. The shutdown time read from the defaults is 0:00, and
        // the checks below show the defaults as ticked.
        QTest::newRow("no keys") << QByteArray("[Holiday]\r\n7-1=8-31\r\n") << QTime(0, 0)
                                 << QStringList{"[Week] Monday, Tuesday, Wednesday, Thursday, Friday",
                                                "AutoStart", "Shotdown", "ShotdownTime", "ShotdownHint",
                                                "GuanjiHintFengzhong"};
    }

    void readOnlyConfig()
    {
        QFETCH(QByteArray, config);
        QFETCH(QTime, shutdownTime);
        QFETCH(QStringList, notStored);
        Rig rig;
        QVERIFY(writeFileBytes(rig.folder.config(), config));
        // The file stays read-only while the guard lives. Where the guard cannot take effect, its
        // reason is printed and the row is skipped rather than failed.
        ReadOnlyGuard guard(rig.folder.config());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));
        rig.build();
        rig.app->loadAllData();

        if (notStored.isEmpty()) {
            QVERIFY2(rig.prompter.shown.isEmpty(), qPrintable(shownTexts(rig.prompter)));
        } else {
            // Exactly one prompt, and it must be a report rather than a question.
            QCOMPARE(rig.prompter.shown.size(), 1);
            QCOMPARE(rig.prompter.shown.first().kind, ScriptedPrompter::Kind::Report);
            const QString text = rig.prompter.shown.first().text;
            QVERIFY2(text.contains(QFileInfo(rig.folder.config()).absoluteFilePath()), qPrintable(text));
            // The write error must be non-empty, because contains() with an empty string is always
            // true and would pass whatever the report says.
            QVERIFY2(text.contains(ini::lastWriteError()) && !ini::lastWriteError().isEmpty(), qPrintable(text));
            for (const QString& key : notStored)
                QVERIFY2(text.contains(key), qPrintable(key + QStringLiteral(" not in: ") + text));
        }
        // What the file says holds: the working week, the start at logon, shutdown armed.
        QVERIFY(rig.box("chkMonday")->isChecked());
        QVERIFY(rig.box("chkFriday")->isChecked());
        QVERIFY(!rig.box("chkSunday")->isChecked());
        QVERIFY(rig.box("chkAutoStart")->isChecked());
        // The box being ticked is not enough; the entry must really be registered in the autostart
        // folder.
        QVERIFY(rig.autostart.isRegistered());
        QVERIFY(rig.box("chkShotdown")->isChecked());
        QVERIFY(rig.app->shutdownScheduler().isArmed());
        // Only the time of day is compared; the date part of shutdownAt depends on the clock.
        QCOMPARE(rig.app->shutdownScheduler().shutdownAt().time(), shutdownTime);
        QVERIFY(rig.app->scheduler().isRunning());
        // The file is byte-for-byte what the test wrote, so the refused writes left it untouched.
        QCOMPARE(fileBytes(rig.folder.config()), config);
    }

    // Garbage in Config.ini and a data folder this user cannot write to: the start-up ends
    // with the due check running, tells at most one thing, and creates no file there (a
    // writable file in it is still written in place).
    void garbageAndReadOnlyFolder_data()
    {
        QTest::addColumn<QByteArray>("config"); // null: no file
        QTest::addColumn<bool>("readOnlyFolder");
        // 4096 bytes produced by a fixed formula, so every run feeds the parser the same input.
        QByteArray binary;
        for (int i = 0; i < 4096; ++i)
            binary.append(char((i * 131 + 7) % 256));
        // Starts with a UTF-8 byte order mark and writes the section name in lower case.
        const QByteArray bom = "\xEF\xBB\xBF[base]\r\nShotdown=0\r\n[Week]\r\nMonday=0\r\n";
        // A value 100000 characters long, an unclosed section header, a line of 70000 brackets,
        // and a key split from its value across two lines.
        const QByteArray longLines = "[base]\r\nShotdown=" + QByteArray(100000, '1') + "\r\n[Week\r\n" +
                                     QByteArray(70000, '[') + "\r\nAutoStart\r\n=1\r\n";
        // Unclosed and mismatched quotes, a quoted time, a negative number, a holiday with
        // impossible dates, and a line with neither key nor value.
        const QByteArray unbalanced = "[Base]\r\nAutoStart=\"1\r\nShotdown=\"1\"\r\nShotdownTime='07:00:00'\r\n"
                                      "GuanjiHintFengzhong=-5\r\n[Holiday]\r\n13-45=2-30\r\n=\r\n";
        // QByteArray() is null, unlike an empty literal; the test uses that to mean "write no
        // file".
        QTest::newRow("no file, writable") << QByteArray() << false;
        QTest::newRow("no file, read-only folder") << QByteArray() << true;
        QTest::newRow("binary, writable") << binary << false;
        QTest::newRow("binary, read-only folder") << binary << true;
        QTest::newRow("byte order mark, read-only folder") << bom << true;
        QTest::newRow("long lines, read-only folder") << longLines << true;
        QTest::newRow("quotes and broken holidays, read-only folder") << unbalanced << true;
    }

    void garbageAndReadOnlyFolder()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, readOnlyFolder);
        Rig rig;
        if (!config.isNull())
            QVERIFY(writeFileBytes(rig.folder.config(), config));
        const QString data = QFileInfo(rig.folder.config()).absolutePath();
        // Held by pointer so that a guard exists only for the read-only rows and lasts until the
        // test ends.
        std::unique_ptr<ReadOnlyGuard> guard;
        if (readOnlyFolder) {
            // The folder is locked after Config.ini has been written. That file keeps its own
            // permissions and can still be rewritten in place, while no new file can be created
            // beside it.
            guard = std::make_unique<ReadOnlyGuard>(data);
            if (!guard->active())
                QSKIP(qPrintable(guard->reason()));
        }
        rig.build();
        rig.app->loadAllData();
        QVERIFY2(rig.prompter.shown.size() <= 1, qPrintable(shownTexts(rig.prompter)));
        QVERIFY(rig.app->scheduler().isRunning());
        if (readOnlyFolder) {
            // Hidden entries are listed too, so any extra file left in the folder fails the
            // comparison. With no Config.ini, the folder must stay empty.
            QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     config.isNull() ? QStringList() : QStringList{"Config.ini"});
        }
        // The window goes on working: a tick passes without a new prompt.
        rig.clock.set(QDateTime(QDate(2024, 5, 6), QTime(8, 0, 1)));
        // The tick runs with the clock just past 8:00; a write failure during the tick would add a
        // prompt.
        rig.app->scheduler().tick();
        QVERIFY2(rig.prompter.shown.size() <= 1, qPrintable(shownTexts(rig.prompter)));
    }

    // Everything read-only, the folder and the files in it: the schedule there rings, and
    // nothing is told while nothing needs writing.
    void readOnlyDataRings()
    {
        Rig rig;
        // A file name outside ASCII, so the path goes through non-Latin characters all the way to
        // the device.
        const QString track = rig.dir.filePath("上课铃.mp3");
        QVERIFY(writeFileBytes(track));
        Library library(rig.folder);
        // The library stores the track under a name of its own; nameAt(0) fetches that name so the
        // timetable entry can refer to it.
        library.addFiles({track});
        const QString number = library.musicLib().nameAt(0);
        // One entry at 8:00:00 that refers to the stored track, with its parameters written
        // separately. Both lines exist before anything is locked.
        QVERIFY(ini::writeString(rig.folder.timeMusicList(), "Time", "8:00:00", "1,1," + number));
        QVERIFY(ini::writeString(rig.folder.timeMusicList(), "TimeParams", "8:00:00", "1,1,1,0,,"));
        // Autostart and shutdown are both off, so neither registration nor shutdown arming comes
        // into play.
        QVERIFY(writeFileBytes(rig.folder.config(),
                               "[Base]\r\nAutoStart=0\r\nShotdown=0\r\nShotdownHint=0\r\n[Week]\r\nMonday=1\r\n"
                               "Tuesday=1\r\nWednesday=1\r\nThursday=1\r\nFriday=1\r\n"));
        const QString data = QFileInfo(rig.folder.config()).absolutePath();
        // The vector keeps all three guards alive until the end of the test. The two files are
        // locked first and their folder last.
        std::vector<std::unique_ptr<ReadOnlyGuard>> guards;
        for (const QString& path : {rig.folder.config(), rig.folder.timeMusicList(), data}) {
            guards.push_back(std::make_unique<ReadOnlyGuard>(path));
            if (!guards.back()->active())
                QSKIP(qPrintable(guards.back()->reason()));
        }
        rig.build();
        rig.app->loadAllData();
        // Every value the load needs is already on disk, so nothing is written and nothing is
        // told.
        QVERIFY2(rig.prompter.shown.isEmpty(), qPrintable(shownTexts(rig.prompter)));
        // Two ticks 500 ms apart, at 7:59:59.505 and 8:00:00.005, cross 8:00 exactly once.
        rig.clock.set(QDateTime(QDate(2024, 5, 6), QTime(7, 59, 59, 505)));
        rig.app->scheduler().tick();
        rig.clock.set(QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0, 5)));
        rig.app->scheduler().tick();
        // The track plays exactly once, found through the read-only timetable and library files.
        QCOMPARE(rig.device.played, QStringList{track});
    }

private:
    // A temporary home shared by every test in the class; it lives as long as the test object.
    QTemporaryDir m_home;
};

QTEST_MAIN(TestStartupRefused)
#include "tst_startup_refused.moc"
