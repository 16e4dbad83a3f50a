// "暂停响铃": the moment's text, the setting in Config.ini's own section, the gate the running
// program keeps, and the due check holding paused bells back with a silent "paused" line.
#include "calendar/core/Holidays.h"
#include "health/core/HealthRecorder.h"
#include "health/core/Pause.h"
#include "journal/core/Journal.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeJournalWriter.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/Files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;
using namespace lq::health;

namespace {
// Every moment in these tests falls on 6 May 2024; at builds one from a time of day.
QDateTime at(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, 5, 6), QTime(h, m, s, ms));
}
} // namespace

class TestHealthPause : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void moments_data();
    void moments();
    void holdsAndTexts_data();
    void holdsAndTexts();
    void storedInItsOwnSection();
    void gateFollowsTheFileAndItsEnd();
    void dueCheckHoldsPausedBellsBack();
};

void TestHealthPause::moments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("moment");
    // The hour has no leading zero, while minutes and seconds have two digits.
    QTest::newRow("one-digit hour") << "2024-05-06 8:00:00" << at(8, 0);
    QTest::newRow("two-digit hour") << "2024-05-06 14:30:05" << at(14, 30, 5);
    // Seconds are required; any text that is not accepted parses to an invalid QDateTime.
    QTest::newRow("no seconds") << "2024-05-06 8:00" << QDateTime();
    QTest::newRow("no such day") << "2024-02-30 8:00:00" << QDateTime();
    // Hour 24 is refused rather than rolled over to the next day.
    QTest::newRow("hour 24") << "2024-05-06 24:00:00" << QDateTime();
    QTest::newRow("words") << "tomorrow" << QDateTime();
}

void TestHealthPause::moments()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, moment);
    QCOMPARE(parseMoment(text), moment);
    if (moment.isValid())
        QCOMPARE(parseMoment(formatMoment(moment)), moment);
}

void TestHealthPause::holdsAndTexts_data()
{
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QDateTime>("until");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("holds");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("summary");
    QTest::newRow("not paused") << false << QDateTime() << at(8, 0) << false << "" << "no";
    QTest::newRow("until resumed") << true << QDateTime() << at(8, 0) << true << "已暂停响铃" << "until resumed";
    QTest::newRow("until later") << true << at(9, 0) << at(8, 0) << true << "已暂停至 2024-05-06 9:00:00"
                                 << "until 2024-05-06 9:00:00";
    // The end is exclusive: at exactly 9:00 the bell is no longer held, and the summary says when
    // the pause ended.
    QTest::newRow("the moment itself rings") << true << at(9, 0) << at(9, 0) << false << ""
                                             << "no (ended 2024-05-06 9:00:00)";
    // One second earlier, the pause still holds.
    QTest::newRow("a second before") << true << at(9, 0) << at(8, 59, 59) << true << "已暂停至 2024-05-06 9:00:00"
                                     << "until 2024-05-06 9:00:00";
}

void TestHealthPause::holdsAndTexts()
{
    QFETCH(bool, paused);
    QFETCH(QDateTime, until);
    QFETCH(QDateTime, now);
    const PauseState s{paused, until};
    QFETCH(bool, holds);
    QCOMPARE(s.holdsAt(now), holds);
    QFETCH(QString, status);
    QCOMPARE(pauseStatusText(s, now), status);
    QFETCH(QString, summary);
    QCOMPARE(pauseSummary(s, now), summary);
}

void TestHealthPause::storedInItsOwnSection()
{
    QTemporaryDir dir;
    const QString config = dir.filePath("Config.ini");
    // Other sections are written first, so the test can check that writing the pause leaves them
    // alone.
    QVERIFY(ini::writeString(config, "Holiday", "1-1", "1-3"));
    QVERIFY(ini::writeString(config, "Set", "AutoRun", "1"));
    QCOMPARE(readPause(config), PauseState{});

    QVERIFY(writePause(config, PauseState{true, at(9, 0)}));
    QCOMPARE(readPause(config), (PauseState{true, at(9, 0)}));
    // The pause is stored as the Until key of the Pause section, in the same text form that
    // parseMoment accepts.
    QCOMPARE(ini::readString(config, "Pause", "Until", {}), QStringLiteral("2024-05-06 9:00:00"));
    // A reader of the older sections finds them as they were.
    QCOMPARE(ini::readSection(config, "Holiday"), QStringList{"1-1"});
    QCOMPARE(ini::readString(config, "Set", "AutoRun", {}), QStringLiteral("1"));

    // An open-ended pause round-trips with an invalid end.
    QVERIFY(writePause(config, PauseState{true, {}}));
    QCOMPARE(readPause(config), (PauseState{true, {}}));
    QVERIFY(writePause(config, PauseState{}));
    QCOMPARE(readPause(config), PauseState{});
    // After clearing, Until reads back empty rather than giving the fallback "x".
    QCOMPARE(ini::readString(config, "Pause", "Until", "x"), QString());
}

void TestHealthPause::gateFollowsTheFileAndItsEnd()
{
    QTemporaryDir dir;
    const QString config = dir.filePath("Config.ini");
    // The real clock: the gate's end timer runs in real time.
    SystemClock clock;
    PauseGate gate(config, clock);
    QSignalSpy changed(&gate, &PauseGate::changed);
    // Reloading with nothing paused emits no change.
    gate.reload();
    QCOMPARE(changed.count(), 0);

    // Another program paused (lingquanctl pause): followed on reload.
    // Stored to the second: a whole second, one to two seconds from now.
    QDateTime end = QDateTime::currentDateTime().addSecs(2);
    // Milliseconds are dropped because the moment is stored to the second; the end then lands one
    // to two seconds ahead.
    end = end.addMSecs(-end.time().msec());
    QVERIFY(writePause(config, PauseState{true, end}));
    gate.reload();
    // A reload that finds a new pause in the file emits changed once.
    QCOMPARE(changed.count(), 1);
    QVERIFY(gate.holdsAt(QDateTime::currentDateTime()));
    QVERIFY(gate.statusText().startsWith(QStringLiteral("已暂停至 ")));
    // The moment passes: the gate says so by itself.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
    QCOMPARE(gate.statusText(), QString());
    QVERIFY(!gate.holdsAt(QDateTime::currentDateTime()));

    // set writes the file and updates the status text at once.
    QVERIFY(gate.set(PauseState{true, {}}));
    QCOMPARE(readPause(config), (PauseState{true, {}}));
    QCOMPARE(gate.statusText(), QStringLiteral("已暂停响铃"));
    QVERIFY(gate.resume());
    QCOMPARE(readPause(config), PauseState{});
}

void TestHealthPause::dueCheckHoldsPausedBellsBack()
{
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    // A one-byte file is enough for the library to accept it.
    QVERIFY(test::writeFileBytes(dir.filePath("music/a.wav"), "a"));
    Library library(folder);
    library.addFiles({dir.filePath("music/a.wav")});
    // The library's own name for the added file, which the time list refers to.
    const QString number = library.musicLib().nameAt(0);
    for (const QString& key : {QStringLiteral("8:00:00"), QStringLiteral("9:00:00")}) {
        // Two entries, at 8:00 and 9:00, both play that file.
        QVERIFY(ini::writeString(folder.timeMusicList(), "Time", key, "1,1," + number));
        QVERIFY(ini::writeString(folder.timeMusicList(), "TimeParams", key, "1,1,1,0,,"));
    }
    Holidays holidays(folder);
    // Holidays and the library are loaded before the scheduler reads the time list.
    holidays.reload();
    library.load();
    test::FakeClock clock(at(7, 59, 59));
    test::FakeMediaDevice device;
    Player player(device);
    Scheduler scheduler(clock, folder, player, holidays, library);
    scheduler.reloadTimeList();
    PauseGate gate(folder.config(), clock);
    // The scheduler asks the gate about each due time before ringing it.
    scheduler.setHoldBack([&gate](const QDateTime& t) { return gate.holdsAt(t); });
    auto lines = std::make_shared<test::FakeJournalWriter::Lines>();
    journal::Journal log(std::make_unique<test::FakeJournalWriter>(lines));
    HealthRecorder recorder(log, clock);
    // The recorder journals the scheduler's events.
    recorder.watch(scheduler);
    QSignalSpy started(&scheduler, &Scheduler::entryStarted);
    QSignalSpy paused(&scheduler, &Scheduler::entryPaused);
    QSignalSpy dueSoon(&scheduler, &Scheduler::entryDueSoon);

    // A pause until 8:30 covers the 8:00 bell but not the 9:00 one.
    QVERIFY(gate.set(PauseState{true, at(8, 30)}));
    const auto runTo = [&](const QDateTime& to) {
        // The fake clock advances in half-second steps, with one scheduler tick at each step.
        for (QDateTime t = clock.now(); t <= to; t = t.addMSecs(500)) {
            clock.set(t);
            scheduler.tick();
        }
    };
    // Starting at 7:59:58.005 puts the ticks at .005 and .505 of each second, on both sides of the
    // due time.
    clock.set(at(7, 59, 58, 5));
    runTo(at(8, 0, 2));
    QCOMPARE(started.count(), 0);
    QCOMPARE(paused.count(), 1);
    QCOMPARE(dueSoon.count(), 0); // nothing got ready for a bell held back
    QVERIFY(device.played.isEmpty());

    // After the pause's end the next bell rings.
    clock.set(at(8, 59, 58, 5));
    runTo(at(9, 0, 2));
    // The 9:00 bell starts, and the paused count does not change.
    QCOMPARE(started.count(), 1);
    QCOMPARE(paused.count(), 1);

    QVERIFY(log.flush());
    const QStringList got = lines->snapshot();
    // Only the held bell writes a line; the bell that started adds none here.
    QCOMPARE(got.size(), 1);
    const auto r = journal::parseLine(got.first());
    QVERIFY(r);
    QCOMPARE(r->event, journal::event::kSilent);
    QCOMPARE(r->key, QStringLiteral("8:00:00"));
    // The line carries the entry's due time, 8:00, not the time of the tick that found it.
    QCOMPARE(r->when, at(8, 0));
    QCOMPARE(r->note, QStringLiteral("paused"));
}

QTEST_GUILESS_MAIN(TestHealthPause)
#include "tst_health_pause.moc"
