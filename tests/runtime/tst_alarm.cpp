// The alarm end to end inside one ringer: its file (a torn or foreign one never rings), a
// start and a stop as lingquanctl and the console make them (one alarm at a time, journaled
// with who and from where), and the ringer that hears of it over its link: the bell that plays
// fades out, the alarm's sound plays again and again, every bell due meanwhile is held back and
// journaled, a stop fades it out, and a ringer started anew finds it running.
#include "health/core/Alarm.h"
#include "health/core/HealthCore.h"
#include "health/core/Pause.h"
#include "journal/core/History.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/LookBack.h"
#include "library/core/Library.h"
#include "runtime/core/AlarmControl.h"
#include "runtime/core/AlarmRinger.h"
#include "runtime/core/BellRuntime.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHealthSources.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <future>

using namespace lq;

namespace {

QDateTime at(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2024, 5, 6), QTime(h, m, s, ms));
}

// A bell at 8:00:00 and 8:01:00 (library number 1) and the alarm's sound (number 2).
struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    test::FakeClock clock{at(7, 59, 59, 505)};
    test::FakeMediaDevice device;
    QString bell = dir.filePath(QStringLiteral("bell.wav"));
    QString siren = dir.filePath(QStringLiteral("siren.wav"));

    Rig()
    {
        QVERIFY(test::writeFileBytes(bell, "a"));
        QVERIFY(test::writeFileBytes(siren, "b"));
        Library lib(folder);
        lib.addFiles({bell, siren});
        for (const QString& key : {QStringLiteral("8:00:00"), QStringLiteral("8:01:00")}) {
            QVERIFY(ini::writeString(folder.timeMusicList(), QStringLiteral("Time"), key,
                                     QStringLiteral("1,1,1")));
            QVERIFY(ini::writeString(folder.timeMusicList(), QStringLiteral("TimeParams"), key,
                                     QStringLiteral("1,1,1,0,,")));
        }
        QVERIFY(health::setAlarmSoundSetting(folder.config(), 2));
    }
    std::unique_ptr<BellRuntime> ringer()
    {
        auto bells =
            std::make_unique<BellRuntime>(folder, clock, device, QStringLiteral("test program"), nullptr,
                                          HealthSources{std::make_unique<test::FakeSoundSource>(),
                                                        std::make_unique<test::FakeKernelClockSource>(),
                                                        std::make_unique<test::FakeNtpSyncSource>()});
        bells->loadData();
        QString why;
        if (!bells->listenForTestRings(&why))
            qWarning("%s", qPrintable(why));
        bells->health()->start();
        return bells;
    }
    AlarmRequest request() const
    {
        AlarmRequest r;
        r.who = QStringLiteral("tester");
        r.from = QStringLiteral("10.0.0.5");
        return r;
    }
    QList<journal::Record> lines(const QString& event) const
    {
        QList<journal::Record> out;
        for (const journal::Record& r : journal::readJournal(journal::journalPath(folder), 1))
            if (r.event == event)
                out << r;
        return out;
    }
};

// Runs `work` on another thread while this one serves the ringer's link, as another program
// would ask it; the answer, or a marker when none came.
QString whileServing(std::function<QString()> work)
{
    auto answer = std::async(std::launch::async, std::move(work));
    if (!QTest::qWaitFor(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000))
        return QStringLiteral("<no answer>");
    return answer.get();
}

// One tick as the timer runs it: the due check's work, then the once-a-second look of those
// that ride on it.
void tick(BellRuntime& bells, const test::FakeClock& clock)
{
    bells.scheduler().tick();
    Q_EMIT bells.scheduler().ticked(clock.now());
}

} // namespace

class AlarmTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;

private Q_SLOTS:
    void initTestCase()
    {
        // The ringer's link lives in the runtime folder: a private one.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    void stateFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("refused");
        const QByteArray head = "[Alarm]\r\nRunning=1\r\nSince=2024-05-06 8:00:00\r\n";
        QTest::newRow("empty file: none") << QByteArray() << false << false;
        QTest::newRow("stopped") << QByteArray("[Alarm]\r\nRunning=0\r\nSince=garbage\r\n") << false << false;
        QTest::newRow("running") << head << true << false;
        QTest::newRow("running for a while") << head + "Until=2024-05-06 9:00:00\r\nSound=2\r\n"
                                             << true << false;
        QTest::newRow("binary garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << false << true;
        QTest::newRow("no section") << QByteArray("Running=1\r\n") << false << true;
        QTest::newRow("running is neither 0 nor 1")
            << QByteArray("[Alarm]\r\nRunning=yes\r\n") << false << true;
        QTest::newRow("running without a start") << QByteArray("[Alarm]\r\nRunning=1\r\n") << false << true;
        QTest::newRow("bad end") << head + "Until=tomorrow\r\n" << false << true;
        QTest::newRow("bad sound") << head + "Sound=-3\r\n" << false << true;
    }

    void stateFile()
    {
        // A file that does not say clearly that an alarm runs never starts one; one that cannot
        // be understood says so instead of passing for "no alarm" in silence.
        QFETCH(QByteArray, content);
        QFETCH(bool, running);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString file = health::alarmFile(ProgramFolder(dir.path()));
        QVERIFY(test::writeFileBytes(file, content));
        QString error = QStringLiteral("unset");
        const health::AlarmState state = health::readAlarm(file, &error);
        QCOMPARE(state.running, running);
        QCOMPARE(!error.isEmpty(), refused);
        if (refused)
            QVERIFY2(error.contains(file), qPrintable(error));
    }

    void stateFileRoundTripInCodePage936()
    {
        QTemporaryDir dir;
        const QString file = health::alarmFile(ProgramFolder(dir.path()));
        health::AlarmState s;
        s.running = true;
        s.sound = 7;
        s.zones = QStringList{QStringLiteral("教学楼"), QStringLiteral("操场")};
        s.since = at(8, 0, 0);
        s.until = at(8, 10, 0);
        s.who = QStringLiteral("管理员");
        s.from = QStringLiteral("10.0.0.5");
        QVERIFY(health::writeAlarm(file, s));
        QString error;
        QCOMPARE(health::readAlarm(file, &error), s);
        QVERIFY(error.isEmpty());
        // "教学楼" as code page 936 bytes, not UTF-8.
        QVERIFY(test::fileBytes(file).contains(QByteArray("\xbd\xcc\xd1\xa7\xc2\xa5")));
        QVERIFY(s.runsAt(at(8, 9, 59)));
        QVERIFY(!s.runsAt(at(8, 10, 0)));
    }

    void oneAlarmAtATime()
    {
        Rig r;
        const QDateTime now = at(8, 0, 0);
        QCOMPARE(stopAlarm(r.folder, now, QStringLiteral("tester"), QStringLiteral("here")),
                 alarm::notRunning());
        QCOMPARE(startAlarm(r.folder, now, r.request()), QString());
        QCOMPARE(startAlarm(r.folder, now.addSecs(5), r.request()), alarm::alreadyRunning());
        QCOMPARE(
            stopAlarm(r.folder, now.addSecs(9), QStringLiteral("other"), QStringLiteral("lingquanctl@box")),
            QString());
        QCOMPARE(stopAlarm(r.folder, now.addSecs(10), QStringLiteral("other"), QString()),
                 alarm::notRunning());
        // One set for a length is over when it has passed: a new one may start.
        AlarmRequest brief = r.request();
        brief.forSeconds = 60;
        QCOMPARE(startAlarm(r.folder, now.addSecs(20), brief), QString());
        QCOMPARE(startAlarm(r.folder, now.addSecs(79), brief), alarm::alreadyRunning());
        QCOMPARE(startAlarm(r.folder, now.addSecs(80), brief), QString());

        const QList<journal::Record> starts = r.lines(journal::event::kAlarmStart);
        const QList<journal::Record> stops = r.lines(journal::event::kAlarmStop);
        QCOMPARE(starts.size(), 3);
        QCOMPARE(starts[0].when, now);
        QCOMPARE(starts[0].note, QStringLiteral("by tester from 10.0.0.5, sound 2"));
        QCOMPARE(starts[1].note,
                 QStringLiteral("by tester from 10.0.0.5, sound 2, until 2024-05-06 8:01:20"));
        QCOMPARE(stops.size(), 1);
        QCOMPARE(stops[0].note, QStringLiteral("by other from lingquanctl@box"));
    }

    void startRefused_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("why");
        QTest::newRow("no sound set") << 0 << 0 << QStringLiteral("没有设置紧急铃的铃声（音频库编号）。");
        QTest::newRow("set to a number the library lacks")
            << 9 << 0 << QStringLiteral("音频库中没有编号 9。");
        QTest::newRow("asked for a number the library lacks")
            << 2 << 12 << QStringLiteral("音频库中没有编号 12。");
    }

    void startRefused()
    {
        // An alarm with nothing to play would hold every bell back in silence.
        QFETCH(int, setting);
        QFETCH(int, asked);
        QFETCH(QString, why);
        Rig r;
        QVERIFY(health::setAlarmSoundSetting(r.folder.config(), setting));
        AlarmRequest request = r.request();
        request.sound = asked;
        QCOMPARE(startAlarm(r.folder, at(8, 0, 0), request), why);
        QVERIFY(!health::readAlarm(health::alarmFile(r.folder)).running);
        QVERIFY(r.lines(journal::event::kAlarmStart).isEmpty());
    }

    void theRingerGivesWayToTheAlarm()
    {
        Rig r;
        std::unique_ptr<BellRuntime> bells = r.ringer();
        bells->scheduler().tick();
        r.clock.set(at(8, 0, 0, 5));
        bells->scheduler().tick();
        QCOMPARE(r.device.played, QStringList{r.bell});

        // Started by another program while the bell plays: the ringer hears of it over its
        // link and the bell fades out before the alarm's sound opens.
        r.clock.set(at(8, 0, 2));
        r.device.calls.clear();
        QCOMPARE(whileServing([&r] { return startAlarm(r.folder, at(8, 0, 2), r.request()); }), QString());
        QCOMPARE(r.device.calls,
                 (QStringList{QStringLiteral("fade:%1").arg(AlarmRinger::kFadeMs), QStringLiteral("close"),
                              QStringLiteral("open:") + r.siren, QStringLiteral("play")}));
        QVERIFY(bells->alarm()->isRinging());
        QVERIFY(bells->scheduler().playingTime().isEmpty());

        // Again and again.
        r.device.endTrackNow();
        r.device.endTrackNow();
        QCOMPARE(r.device.played, (QStringList{r.bell, r.siren, r.siren, r.siren}));

        // The next bell is held back and journaled so.
        r.clock.set(at(8, 0, 59, 505));
        bells->scheduler().tick();
        r.clock.set(at(8, 1, 0, 5));
        bells->scheduler().tick();
        QCOMPARE(r.device.played.count(r.bell), 1);

        // Stopped: it fades out and nothing follows.
        r.clock.set(at(8, 1, 30));
        r.device.calls.clear();
        QCOMPARE(whileServing(
                     [&r] { return stopAlarm(r.folder, at(8, 1, 30), QStringLiteral("tester"), QString()); }),
                 QString());
        QCOMPARE(r.device.calls, QStringList{QStringLiteral("fade:%1").arg(AlarmRinger::kFadeMs)});
        QVERIFY(!bells->alarm()->isRinging());
        r.device.endTrackNow();
        QCOMPARE(r.device.played.count(r.siren), 3);

        QVERIFY(bells->journal().flush());
        bells.reset();
        const QList<journal::Record> cut = r.lines(journal::event::kCutOff);
        QCOMPARE(cut.size(), 1);
        QCOMPARE(cut[0].key, QStringLiteral("8:00:00"));
        QVERIFY2(cut[0].note.endsWith(QStringLiteral("by the alarm")), qPrintable(cut[0].note));
        bool heldBack = false;
        for (const journal::Record& s : r.lines(journal::event::kSilent))
            heldBack = heldBack || (s.key == u"8:01:00" && s.note == journal::kAlarmNote);
        QVERIFY(heldBack);
        QCOMPARE(r.lines(journal::event::kAlarmStart).size(), 1);
        QCOMPARE(r.lines(journal::event::kAlarmStop).size(), 1);
    }

    void aRingerStartedAnewKeepsItRunning()
    {
        Rig r;
        QCOMPARE(startAlarm(r.folder, at(7, 59, 0), r.request()), QString());
        std::unique_ptr<BellRuntime> bells = r.ringer();
        QTRY_VERIFY_WITH_TIMEOUT(bells->alarm()->isRinging(), 5000);
        QCOMPARE(r.device.played, QStringList{r.siren});
        r.clock.set(at(8, 0, 0, 5));
        bells->scheduler().tick();
        QCOMPARE(r.device.played, QStringList{r.siren});
    }

    void itEndsWhenItsLengthHasPassed()
    {
        Rig r;
        AlarmRequest brief = r.request();
        brief.forSeconds = 30;
        QCOMPARE(startAlarm(r.folder, at(7, 59, 50), brief), QString());
        std::unique_ptr<BellRuntime> bells = r.ringer();
        QVERIFY(bells->alarm()->isRinging());
        r.clock.set(at(8, 0, 20, 5));
        tick(*bells, r.clock);
        QVERIFY(!bells->alarm()->isRinging());
        QVERIFY(r.device.calls.contains(QStringLiteral("fade:%1").arg(AlarmRinger::kFadeMs)));
        QVERIFY(bells->journal().flush());
        const QList<journal::Record> stops = r.lines(journal::event::kAlarmStop);
        QCOMPARE(stops.size(), 1);
        QCOMPARE(stops[0].when, at(8, 0, 20));
        // Bells ring again after it.
        r.clock.set(at(8, 0, 59, 505));
        bells->scheduler().tick();
        r.clock.set(at(8, 1, 0, 5));
        bells->scheduler().tick();
        QCOMPARE(r.device.played.last(), r.bell);
    }

    // Bells whose seconds passed while no ringer ran: the alarm's file tells which of them the
    // alarm held back (journaled silent with its note, as a running ringer journals them), which
    // fell before it started or after it ended (missed), and the pause's stay the pause's.
    void bellsPassedWithoutARinger_data()
    {
        QTest::addColumn<QString>("alarm"); // "H:mm:ss" start, then "-H:mm:ss" stop or "+N" seconds
        QTest::addColumn<bool>("paused");   // paused until resumed as well
        QTest::addColumn<QStringList>("expected");
        const QString missed8 = QStringLiteral("8:00:00 missed no ringer running");
        const QString missed801 = QStringLiteral("8:01:00 missed no ringer running");
        const QString alarm8 = QStringLiteral("8:00:00 silent alarm");
        const QString alarm801 = QStringLiteral("8:01:00 silent alarm");
        QTest::newRow("still running") << "7:59:00" << false << QStringList{alarm8, alarm801};
        QTest::newRow("stopped between the bells")
            << "7:59:00-8:00:30" << false << QStringList{alarm8, missed801};
        QTest::newRow("its length passed between the bells")
            << "7:59:00+90" << false << QStringList{alarm8, missed801};
        QTest::newRow("started between the bells") << "8:00:30" << false << QStringList{missed8, alarm801};
        QTest::newRow("over before the bells")
            << "7:58:00-7:59:00" << false << QStringList{missed8, missed801};
        QTest::newRow("paused, the alarm started between the bells")
            << "8:00:30" << true << QStringList{QStringLiteral("8:00:00 silent paused"), alarm801};
    }
    void bellsPassedWithoutARinger()
    {
        QFETCH(QString, alarm);
        QFETCH(bool, paused);
        QFETCH(QStringList, expected);
        Rig r;
        const auto time = [](const QString& text) {
            return QDateTime(QDate(2024, 5, 6), QTime::fromString(text, QStringLiteral("H:mm:ss")));
        };
        // The ringer before wrote its last sign at 7:57:00.
        const QString journalFile = journal::journalPath(r.folder);
        {
            journal::Journal past(std::make_unique<journal::FileJournalWriter>(journalFile));
            past.record({at(7, 30, 0), journal::event::kProgramStart, {}, std::nullopt, {}, {}});
            QVERIFY(past.flush());
        }
        QFile beat(journal::heartbeatPath(journalFile));
        QVERIFY(beat.open(QIODevice::WriteOnly));
        QVERIFY(beat.setFileTime(at(7, 57, 0), QFileDevice::FileModificationTime));
        beat.close();
        // Started and stopped by another program meanwhile, as lingquanctl does it.
        AlarmRequest request = r.request();
        const QString since = alarm.section(QRegularExpression(QStringLiteral("[-+]")), 0, 0);
        if (alarm.contains(u'+'))
            request.forSeconds = alarm.section(u'+', 1).toInt();
        QCOMPARE(startAlarm(r.folder, time(since), request), QString());
        if (alarm.contains(u'-'))
            QCOMPARE(stopAlarm(r.folder, time(alarm.section(u'-', 1)), QStringLiteral("tester"), QString()),
                     QString());
        if (paused)
            QVERIFY(health::writePause(r.folder.config(), health::PauseState{true, {}}));

        r.clock.set(at(8, 5, 0, 5));
        std::unique_ptr<BellRuntime> bells = r.ringer();
        bells->scheduler().tick();
        QVERIFY(bells->journal().flush());
        QStringList shown;
        for (const journal::Record& rec : journal::readJournal(journalFile, 1)) {
            if (rec.event == journal::event::kMissed || rec.event == journal::event::kSilent)
                shown << QStringList{rec.key, rec.event, rec.note.section(u' ', 0, 2)}.join(u' ');
        }
        QCOMPARE(shown, expected);
        // Held back by the alarm is no fault; missed is.
        QCOMPARE(journal::selectHistory(journal::readJournal(journalFile, 1), {}).hasFault,
                 expected.join(u'|').contains(QStringLiteral("missed")));
    }

    void aFileChangedByHandIsFollowed()
    {
        // No link (another user's tool, an editor): the data files' watcher reports the file,
        // written here as another program writes it (not through this process's store, whose
        // own writes the watcher leaves out). The ticks themselves never look at it.
        Rig r;
        std::unique_ptr<BellRuntime> bells = r.ringer();
        QVERIFY(test::writeFileBytes(health::alarmFile(r.folder),
                                     "[Alarm]\r\nRunning=1\r\nSince=2024-05-06 7:59:00\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(bells->alarm()->isRinging(), 5000);
        QCOMPARE(r.device.played, QStringList{r.siren});
        QVERIFY(test::writeFileBytes(health::alarmFile(r.folder), "[Alarm]\r\nRunning=0\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(!bells->alarm()->isRinging(), 5000);
    }
};

QTEST_GUILESS_MAIN(AlarmTest)
#include "tst_alarm.moc"
