// A test ring asked for by another program (the web console) is played by the ringer between
// its bells: refused with the reason while a bell plays or when one falls due before the test
// ring would end (its tracks' lengths, every pass, and a margin), played and journaled as a test
// otherwise; asked through the local socket of the data folder, and answered "no ringer" when
// nothing listens there.
#include "runtime/core/BellRuntime.h"

#include "journal/core/History.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalRecord.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "runtime/core/TestRingLink.h"
#include "runtime/core/TestRingRequest.h"
#include "schedule/core/Scheduler.h"
#include "schedule/core/Timetables.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <optional>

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
    test::FakeClock clock{at(7, 59, 40)};
    test::FakeMediaDevice device;
    QString bell;
    QString tone;

    // A bell at 8:00:00 and, switched off, the entry the test rings at 6:00:00 with `passes`.
    void schedule(int passes = 1)
    {
        bell = dir.filePath(QStringLiteral("bell.wav"));
        tone = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(test::writeFileBytes(bell, "a"));
        QVERIFY(test::writeFileBytes(tone, "b"));
        Library lib(folder);
        lib.addFiles({bell, tone});
        const QString file = folder.timeMusicList();
        const QString time = QStringLiteral("Time"), params = QStringLiteral("TimeParams");
        QVERIFY(ini::writeString(file, time, QStringLiteral("8:00:00"),
                                 QStringLiteral("1,1,") + lib.musicLib().nameAt(0)));
        QVERIFY(ini::writeString(file, params, QStringLiteral("8:00:00"), QStringLiteral("1,1,1,0,,")));
        QVERIFY(ini::writeString(file, time, QStringLiteral("6:00:00"),
                                 QStringLiteral("0,1,") + lib.musicLib().nameAt(1)));
        QVERIFY(ini::writeString(file, params, QStringLiteral("6:00:00"),
                                 QStringLiteral("%1,1,1,0,,").arg(passes)));
    }

    // Beside schedule(): the timetable 冬季作息, whose entries at 6:00:00 and 6:30:00 ring a
    // track of their own; the default has no 6:30:00.
    QString winter;
    void namedTimetable()
    {
        winter = dir.filePath(QStringLiteral("winter.wav"));
        QVERIFY(test::writeFileBytes(winter, "c"));
        Library lib(folder);
        lib.load();
        lib.addFiles({winter});
        const QString number = lib.musicLib().nameAt(2);
        Timetables timetables(folder);
        QVERIFY2(timetables.add(QStringLiteral("冬季作息")), qPrintable(timetables.lastError()));
        const QString file = timetables.pathOf(QStringLiteral("冬季作息"));
        for (const char* key : {"6:00:00", "6:30:00"}) {
            QVERIFY(ini::writeString(file, QStringLiteral("Time"), QLatin1String(key),
                                     QStringLiteral("0,1,") + number));
            QVERIFY(ini::writeString(file, QStringLiteral("TimeParams"), QLatin1String(key),
                                     QStringLiteral("1,1,1,0,,")));
        }
    }
};

// The runtime's answer to one request, waited for (the lengths are found on a worker).
QString ask(BellRuntime& bells, const QString& key)
{
    auto answer = std::make_shared<std::optional<QString>>();
    bells.requestTestRing(key, [answer](const QString& why) { *answer = why; });
    if (!QTest::qWaitFor([&] { return answer->has_value(); }, 5000))
        return QStringLiteral("<no answer>");
    return **answer;
}

// The same over the link, from another thread: the ringer answers from this one's event loop.
QString askOverLink(const ProgramFolder& folder, const QString& key, const QString& timetable = QString())
{
    auto answer = std::async(std::launch::async,
                             [folder, key, timetable] { return askTestRing(folder, key, timetable, 5000); });
    if (!QTest::qWaitFor(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 8000))
        return QStringLiteral("<no answer>");
    return answer.get();
}

// One raw line sent over the link as another program might send it, and the line answered.
QString sendLine(const ProgramFolder& folder, const QByteArray& line)
{
    QLocalSocket socket;
    socket.connectToServer(testRingSocketPath(folder));
    if (!socket.waitForConnected(2000))
        return QStringLiteral("<not connected>");
    socket.write(line + '\n');
    socket.flush();
    QByteArray answer;
    QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return answer.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
        },
        8000);
    return QString::fromUtf8(answer).trimmed();
}

QStringList testLines(const ProgramFolder& folder)
{
    QStringList out;
    for (const journal::Record& r : journal::readJournal(journal::journalPath(folder), 1)) {
        if (r.event == journal::event::kTestStart || r.event == journal::event::kFailed)
            out << r.event + u' ' + r.key;
    }
    return out;
}

// The test rings' start lines with the timetable each names.
QStringList testTimetables(const ProgramFolder& folder)
{
    QStringList out;
    for (const journal::Record& r : journal::readJournal(journal::journalPath(folder), 1)) {
        if (r.event == journal::event::kTestStart)
            out << r.key + u' ' + r.timetable;
    }
    return out;
}

} // namespace

class TestRingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void playedUnlessABellFallsDueBeforeItEnds_data()
    {
        QTest::addColumn<int>("passes");
        QTest::addColumn<qint64>("lengthMs"); // the test tone's; -1 when the device cannot tell
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("answer"); // empty: it played

        // The clock stands at 7:59:40, 20 s before the bell; the margin is 2 s.
        const QString refused = QStringLiteral("8:00:00 的铃声将在试听结束前响起，请稍后再试。");
        QTest::newRow("short, far from the bell") << 1 << qint64(3000) << "6:00:00" << QString();
        QTest::newRow("ends with the margin before the bell")
            << 1 << qint64(17'900) << "6:00:00" << QString();
        QTest::newRow("the margin reaches the bell") << 1 << qint64(18'100) << "6:00:00" << refused;
        QTest::newRow("every pass counts") << 2 << qint64(9'500) << "6:00:00" << refused;
        QTest::newRow("a length nobody can tell is taken as a minute")
            << 1 << qint64(-1) << "6:00:00" << refused;
        QTest::newRow("no such entry")
            << 1 << qint64(1000) << "7:00:00" << QStringLiteral("没有该定时时间。");
    }

    void playedUnlessABellFallsDueBeforeItEnds()
    {
        QFETCH(int, passes);
        QFETCH(qint64, lengthMs);
        QFETCH(QString, key);
        QFETCH(QString, answer);
        Rig r;
        r.schedule(passes);
        r.device.lengths.insert(r.tone, lengthMs);
        {
            BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"));
            bells.loadData();
            QCOMPARE(ask(bells, key), answer);
            QCOMPARE(r.device.played, answer.isEmpty() ? QStringList{r.tone} : QStringList{});
            QVERIFY(bells.journal().flush());
        }
        // Journaled as the window's test ring is; nothing at all for a refusal.
        QCOMPARE(testLines(r.folder), answer.isEmpty() ? QStringList{"test-start 6:00:00"} : QStringList{});
    }

    void playsTheEntryOfTheTimetableNamed_data()
    {
        QTest::addColumn<QString>("timetable"); // as asked
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("answer");    // empty: it played
        QTest::addColumn<QString>("played");    // "tone", "winter" or nothing
        QTest::addColumn<QString>("journaled"); // the timetable its start line names

        const QString refused = QStringLiteral("作息表的名称不能用作文件名，不能试听。");
        const QString winter = QStringLiteral("冬季作息");
        QTest::newRow("none named: the timetable today rings")
            << QString() << "6:00:00" << QString() << "tone" << QStringLiteral("默认作息");
        QTest::newRow("the default by name")
            << QStringLiteral("默认作息") << "6:00:00" << QString() << "tone" << QStringLiteral("默认作息");
        QTest::newRow("a named timetable") << winter << "6:00:00" << QString() << "winter" << winter;
        QTest::newRow("an entry only the named one has")
            << winter << "6:30:00" << QString() << "winter" << winter;
        QTest::newRow("an entry only the default has")
            << winter << "8:00:00" << testring::noEntry() << QString() << QString();
        QTest::newRow("no entry at that time today")
            << QString() << "6:30:00" << testring::noEntry() << QString() << QString();
        QTest::newRow("no such timetable")
            << QStringLiteral("夏季作息") << "6:00:00" << QStringLiteral("没有作息表“夏季作息”。")
            << QString() << QString();
        // Each would reach TimeMusicList.ini or a file outside the timetables' folder as a path.
        QTest::newRow("up out of the folder")
            << QStringLiteral("../TimeMusicList") << "6:00:00" << refused << QString() << QString();
        QTest::newRow("the parent itself")
            << QStringLiteral("..") << "6:00:00" << refused << QString() << QString();
        QTest::newRow("an absolute path")
            << QStringLiteral("/tmp/TimeMusicList") << "6:00:00" << refused << QString() << QString();
        QTest::newRow("a backslash") << QStringLiteral("..\\TimeMusicList") << "6:00:00" << refused
                                     << QString() << QString();
        QTest::newRow("a line end") << QStringLiteral("冬季作息\nx") << "6:00:00" << refused << QString()
                                    << QString();
        QTest::newRow("a control character")
            << QStringLiteral("冬季\x01作息") << "6:00:00" << refused << QString() << QString();
        QTest::newRow("over 64 characters")
            << QString(65, u'冬') << "6:00:00" << refused << QString() << QString();
    }

    void playsTheEntryOfTheTimetableNamed()
    {
        QFETCH(QString, timetable);
        QFETCH(QString, key);
        QFETCH(QString, answer);
        QFETCH(QString, played);
        QFETCH(QString, journaled);
        Rig r;
        r.schedule();
        r.namedTimetable();
        r.device.lengths.insert(r.tone, 1000);
        r.device.lengths.insert(r.winter, 1000);
        const QString expected = played == u"tone" ? r.tone : played == u"winter" ? r.winter : QString();
        {
            BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"));
            bells.loadData();
            auto reply = std::make_shared<std::optional<QString>>();
            bells.requestTestRing(key, timetable, [reply](const QString& why) { *reply = why; });
            QVERIFY(QTest::qWaitFor([&] { return reply->has_value(); }, 5000));
            QCOMPARE(**reply, answer);
            QCOMPARE(r.device.played, expected.isEmpty() ? QStringList{} : QStringList{expected});
            QVERIFY(bells.journal().flush());
        }
        QCOMPARE(testTimetables(r.folder),
                 journaled.isEmpty() ? QStringList{} : QStringList{key + u' ' + journaled});
    }

    void aRequestLineCarriesTheTimetable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("timetable");
        QTest::addColumn<QByteArray>("line"); // empty: not sent
        QTest::newRow("no timetable: the key alone") << "6:00:00" << QString() << QByteArray("6:00:00");
        QTest::newRow("named") << "6:00:00" << QStringLiteral("冬季作息")
                               << QStringLiteral("6:00:00\t冬季作息").toUtf8();
        QTest::newRow("the default") << "6:00:00" << QStringLiteral("默认作息")
                                     << QStringLiteral("6:00:00\t默认作息").toUtf8();
        QTest::newRow("64 characters")
            << "6:00:00" << QString(64, u'冬') << (QStringLiteral("6:00:00\t") + QString(64, u'冬')).toUtf8();
        QTest::newRow("path-like") << "6:00:00" << QStringLiteral("../x") << QByteArray();
        QTest::newRow("a tab in the name") << "6:00:00" << QStringLiteral("a\tb") << QByteArray();
        QTest::newRow("a tab in the key") << "6:00:00\tx" << QString() << QByteArray();
        QTest::newRow("no key") << "" << QStringLiteral("冬季作息") << QByteArray();
    }

    void aRequestLineCarriesTheTimetable()
    {
        QFETCH(QString, key);
        QFETCH(QString, timetable);
        QFETCH(QByteArray, line);
        const QByteArray sent = testring::Request{key, timetable}.line();
        QCOMPARE(sent, line);
        if (line.isEmpty())
            return;
        // Read back as sent, a line end from another program's writer included.
        for (const QByteArray& received : {sent, sent + '\r'}) {
            const testring::Request back = testring::Request::parse(received);
            QCOMPARE(back.key, key);
            QCOMPARE(back.timetable, timetable);
        }
    }

    void aTimetableIsAskedForOverTheLink()
    {
        QTemporaryDir runtimeDir;
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
        Rig r;
        r.schedule();
        r.namedTimetable();
        r.device.lengths.insert(r.tone, 1000);
        r.device.lengths.insert(r.winter, 1000);
        BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"));
        bells.loadData();
        QString why;
        QVERIFY2(bells.listenForTestRings(&why), qPrintable(why));
        auto over = [&] {
            r.device.endTrackNow();
            return QTest::qWaitFor([&] { return !bells.player().isCycleTimerActive(); }, 5000);
        };

        // A name that could not be a timetable is not sent at all.
        QCOMPARE(askOverLink(r.folder, QStringLiteral("6:00:00"), QStringLiteral("../TimeMusicList")),
                 QStringLiteral("作息表的名称不能用作文件名，不能试听。"));
        QCOMPARE(askOverLink(r.folder, QStringLiteral("6:30:00"), QStringLiteral("夏季作息")),
                 QStringLiteral("没有作息表“夏季作息”。"));
        QCOMPARE(askOverLink(r.folder, QStringLiteral("6:30:00"), QStringLiteral("冬季作息")), QString());
        QVERIFY(over());
        // Without a name, as before: the timetable today rings, which has no 6:30:00.
        QCOMPARE(askOverLink(r.folder, QStringLiteral("6:30:00")), testring::noEntry());
        QCOMPARE(askOverLink(r.folder, QStringLiteral("6:00:00")), QString());
        QVERIFY(over());
        QCOMPARE(r.device.played, (QStringList{r.winter, r.tone}));

        // What another program could send past the asking side's checks is refused by the ringer.
        const QByteArray refused = "no 作息表的名称不能用作文件名，不能试听。";
        QCOMPARE(sendLine(r.folder, "6:00:00\t../TimeMusicList"), QString::fromUtf8(refused));
        QCOMPARE(sendLine(r.folder, "6:00:00\t/tmp/x"), QString::fromUtf8(refused));
        QCOMPARE(sendLine(r.folder, "6:00:00\t冬季\x01作息"), QString::fromUtf8(refused));
        QCOMPARE(sendLine(r.folder, "6:00:00\t" + QString(65, u'冬').toUtf8()), QString::fromUtf8(refused));
        // A line longer than any request is not answered at all.
        QCOMPARE(sendLine(r.folder, "6:00:00\t" + QByteArray(testring::kMaxRequestBytes, 'x')), QString());
        QCOMPARE(r.device.played, (QStringList{r.winter, r.tone}));
        QVERIFY(bells.journal().flush());
        QCOMPARE(testTimetables(r.folder),
                 (QStringList{QStringLiteral("6:30:00 冬季作息"), QStringLiteral("6:00:00 默认作息")}));
    }

    void refusedWhileSomethingPlays()
    {
        Rig r;
        r.schedule();
        r.device.lengths.insert(r.tone, 1000);
        r.device.lengths.insert(r.bell, 1000);
        BellRuntime bells(r.folder, r.clock, r.device, QStringLiteral("test program"));
        bells.loadData();
        // The bell rings; its track plays on.
        r.clock.set(at(7, 59, 59, 505));
        bells.scheduler().tick();
        r.clock.set(at(8, 0, 0, 5));
        bells.scheduler().tick();
        QCOMPARE(r.device.played, QStringList{r.bell});
        QCOMPARE(ask(bells, QStringLiteral("6:00:00")),
                 QStringLiteral("正在播放 8:00:00 的铃声，请稍后再试。"));
        r.device.endTrackNow();
        QTRY_VERIFY_WITH_TIMEOUT(!bells.player().isCycleTimerActive(), 5000);
        // Over: the test ring plays, and a second one asked for meanwhile is refused.
        r.clock.set(at(8, 0, 5));
        QCOMPARE(ask(bells, QStringLiteral("6:00:00")), QString());
        QCOMPARE(ask(bells, QStringLiteral("6:00:00")), QStringLiteral("正在试听，请稍后再试。"));
        QCOMPARE(r.device.played, (QStringList{r.bell, r.tone}));
    }

    void askedThroughTheDataFoldersSocket()
    {
        QTemporaryDir runtimeDir;
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
        Rig r;
        r.schedule();
        r.device.lengths.insert(r.tone, 1000);
        // Nothing listens: the console says so.
        QCOMPARE(askTestRing(r.folder, QStringLiteral("6:00:00"), 3000), testring::noRinger());

        auto bells =
            std::make_unique<BellRuntime>(r.folder, r.clock, r.device, QStringLiteral("test program"));
        bells->loadData();
        QString why;
        QVERIFY2(bells->listenForTestRings(&why), qPrintable(why));
        QVERIFY(testRingSocketPath(r.folder).startsWith(runtimeDir.path() + u'/'));
        // Another spelling of the folder names the same socket.
        QCOMPARE(testRingSocketPath(ProgramFolder(r.dir.path() + QStringLiteral("/./"))),
                 testRingSocketPath(r.folder));
        // A second ringer of the same folder does not take the link over.
        test::FakeMediaDevice other;
        {
            BellRuntime second(r.folder, r.clock, other, QStringLiteral("second"));
            QVERIFY(!second.listenForTestRings(&why));
        }

        auto asked = [&](const QString& key) {
            auto answer =
                std::async(std::launch::async, [&r, key] { return askTestRing(r.folder, key, 5000); });
            if (!QTest::qWaitFor(
                    [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                    8000))
                return QStringLiteral("<no answer>");
            return answer.get();
        };
        QCOMPARE(asked(QStringLiteral("7:00:00")), QStringLiteral("没有该定时时间。"));
        QCOMPARE(asked(QStringLiteral("6:00:00")), QString());
        QCOMPARE(r.device.played, QStringList{r.tone});
        // A key far longer than any time of day is not even sent.
        QCOMPARE(askTestRing(r.folder, QString(200, u'1'), 3000), QStringLiteral("没有该定时时间。"));

        // Gone with the ringer.
        bells.reset();
        QCOMPARE(askTestRing(r.folder, QStringLiteral("6:00:00"), 3000), testring::noRinger());
        QVERIFY(bells == nullptr);
    }
};

QTEST_GUILESS_MAIN(TestRingTest)
#include "tst_testring.moc"
