// Automatic shutdown: stored settings, the picker's date part, the countdown's lead time and
// the shutdown second, driven by a fake clock and a command runner that only records.
#include "storage/ini/IniStore.h"
#include "system/core/ShutdownScheduler.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;
using lq::test::FakeClock;
using lq::test::FakeCommandRunner;

namespace {

// The day every clock reading is built on; the tests only use its relation to addDays().
const QDate kDay(2024, 5, 6);

QDateTime at(const QDate& d, int h, int m, int s, int ms = 0)
{
    return QDateTime(d, QTime(h, m, s, ms));
}

// Members are built in declaration order: the folder needs dir, the scheduler needs clock, runner
// and folder, and the spies need the scheduler. They are destroyed in reverse, so the spies go
// before the scheduler.
struct Rig
{
    QTemporaryDir dir;
    // Starts at 08:00, so a time such as 18:00 lies later the same day.
    FakeClock clock{at(kDay, 8, 0, 0)};
    FakeCommandRunner runner;
    ProgramFolder folder{dir.path()};
    ShutdownScheduler scheduler{clock, runner, folder};
    // Each emission carries the shutdown moment as its first argument, as read back in
    // countdown_opensAtLeadTime.
    QSignalSpy opened{&scheduler, &ShutdownScheduler::countdownOpened};
    QSignalSpy destroyed{&scheduler, &ShutdownScheduler::countdownDestroyed};
    QSignalSpy quit{&scheduler, &ShutdownScheduler::quitRequested};

    QString stored(const QString& key) const
    {
        // The "<missing>" default tells an absent key apart from one stored as an empty string.
        return ini::readString(folder.config(), QStringLiteral("base"), key, QStringLiteral("<missing>"));
    }
    void store(const QString& key, const QString& value)
    {
        // On failure QVERIFY returns from this helper only, but the test is still marked failed.
        QVERIFY(ini::writeString(folder.config(), QStringLiteral("base"), key, value));
    }
    // Shutdown on at `time`, armed at the clock's present moment.
    void arm(const QTime& time, const QString& lead = QStringLiteral("1"), bool hint = false)
    {
        scheduler.setShutdownTime(time);
        scheduler.setLeadText(lead);
        scheduler.setArmed(true);
        if (hint)
            scheduler.setHintOn(true);
    }
    void tickAt(const QDateTime& t)
    {
        // The clock is moved first, because tick() reads the present moment from it.
        clock.set(t);
        scheduler.tick();
    }
};

} // namespace

class TestShutdownScheduler : public QObject
{
    Q_OBJECT
private slots:
    void readSettings_defaultsOnFirstStart()
    {
        Rig r;
        // A fresh folder with no Config.ini gives midnight, lead "1", both boxes on, and
        // storedTimeValid true: a missing time is not a bad one.
        const auto s = r.scheduler.readSettings();
        QCOMPARE(s.time, QTime(0, 0, 0));
        QCOMPARE(s.leadText, QStringLiteral("1"));
        QVERIFY(s.shutdownOn);
        QVERIFY(s.hintOn);
        QVERIFY(s.storedTimeValid);
        // Reading alone writes nothing.
        QVERIFY(!QFileInfo::exists(r.folder.config()));
    }

    void readSettings_storedValues()
    {
        Rig r;
        r.store(QStringLiteral("Shotdown"), QStringLiteral("0"));
        r.store(QStringLiteral("ShotdownTime"), QStringLiteral("7:05:09"));
        r.store(QStringLiteral("ShotdownHint"), QStringLiteral("0"));
        // The lead is kept as text and not checked here; "abc" only matters later, when it is
        // turned into minutes.
        r.store(QStringLiteral("GuanjiHintFengzhong"), QStringLiteral("abc"));
        const auto s = r.scheduler.readSettings();
        QCOMPARE(s.time, QTime(7, 5, 9));
        QCOMPARE(s.leadText, QStringLiteral("abc"));
        QVERIFY(!s.shutdownOn);
        QVERIFY(!s.hintOn);
    }

    void readSettings_onOnlyForExactlyOne()
    {
        Rig r;
        // Only the exact text "1" means on, so "yes" and "2" both read as off.
        r.store(QStringLiteral("Shotdown"), QStringLiteral("yes"));
        r.store(QStringLiteral("ShotdownHint"), QStringLiteral("2"));
        const auto s = r.scheduler.readSettings();
        QVERIFY(!s.shutdownOn);
        QVERIFY(!s.hintOn);
    }

    void readSettings_badTimeFallsBack_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("letters") << "midnight";
        // An empty stored value counts as bad, unlike a missing key, which takes the midnight
        // default with storedTimeValid set.
        QTest::newRow("empty") << "";
        QTest::newRow("hour 25") << "25:00:00";
        QTest::newRow("minute 60") << "12:60:00";
        QTest::newRow("trailing junk") << "12:00:00x";
        QTest::newRow("date") << "2024-05-06";
    }
    void readSettings_badTimeFallsBack()
    {
        QFETCH(QString, stored);
        Rig r;
        r.store(QStringLiteral("ShotdownTime"), stored);
        r.store(QStringLiteral("GuanjiHintFengzhong"), QStringLiteral("3"));
        const auto s = r.scheduler.readSettings();
        QCOMPARE(s.time, QTime(0, 0, 0));
        // A bad time falls back to midnight, and storedTimeValid records that it was bad.
        QVERIFY(!s.storedTimeValid);
        // The rest of the settings is still read.
        QCOMPARE(s.leadText, QStringLiteral("3"));
        QVERIFY(s.shutdownOn);
    }

    void parseTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("expected");
        // Accepted forms: one-digit hour, no seconds, surrounding blanks, a marker before or after
        // the time with or without a blank, and AM/PM in either case. Twelve with a morning marker
        // is 00, and with an afternoon marker it is noon.
        QTest::newRow("two-digit") << "23:59:59" << QTime(23, 59, 59);
        QTest::newRow("one-digit hour") << "8:05:00" << QTime(8, 5, 0);
        QTest::newRow("no seconds") << "08:30" << QTime(8, 30, 0);
        QTest::newRow("blanks") << " 00:00:00 " << QTime(0, 0, 0);
        QTest::newRow("morning, marker first") << QStringLiteral("上午 9:05:00") << QTime(9, 5, 0);
        QTest::newRow("afternoon, marker first") << QStringLiteral("下午 2:05:07") << QTime(14, 5, 7);
        QTest::newRow("marker first, no blank") << QStringLiteral("下午11:59:59") << QTime(23, 59, 59);
        QTest::newRow("midnight, marker first") << QStringLiteral("上午 12:00:00") << QTime(0, 0, 0);
        QTest::newRow("noon, marker first") << QStringLiteral("下午 12:00:00") << QTime(12, 0, 0);
        QTest::newRow("AM after") << "9:05:00 AM" << QTime(9, 5, 0);
        QTest::newRow("PM after") << "2:05:00 PM" << QTime(14, 5, 0);
        QTest::newRow("pm lower case") << "02:05:00 pm" << QTime(14, 5, 0);
        QTest::newRow("12 AM") << "12:30:00 AM" << QTime(0, 30, 0);
        QTest::newRow("12 PM") << "12:30:00 PM" << QTime(12, 30, 0);
        QTest::newRow("AM before") << "AM 7:00:00" << QTime(7, 0, 0);
    }
    void parseTime_refused_data()
    {
        QTest::addColumn<QString>("text");
        // With a marker the hour must be 1 to 12. Two markers, an unknown marker and hour 24 are
        // all refused.
        QTest::newRow("hour 13 with PM") << "13:00:00 PM";
        QTest::newRow("hour 0 with marker") << QStringLiteral("上午 0:30:00");
        QTest::newRow("two markers") << QStringLiteral("上午 9:00:00 PM");
        QTest::newRow("unknown marker") << "9:00:00 XM";
        QTest::newRow("hour 24") << "24:00:00";
        QTest::newRow("letters") << "midnight";
        QTest::newRow("empty") << "";
    }
    void parseTime_refused()
    {
        QFETCH(QString, text);
        // A refusal is an empty optional, not a midnight fallback.
        QVERIFY(!ShutdownScheduler::parseTime(text).has_value());
    }

    void parseTime()
    {
        QFETCH(QString, text);
        QFETCH(QTime, expected);
        const auto t = ShutdownScheduler::parseTime(text);
        QVERIFY(t.has_value());
        QCOMPARE(*t, expected);
        // Round trip: whatever formatTime writes must parse back to the same time.
        QCOMPARE(ShutdownScheduler::parseTime(ShutdownScheduler::formatTime(*t)), t);
    }

    void arming_writesBackAndStartsTimer()
    {
        Rig r;
        r.arm(QTime(18, 30, 5));
        QCOMPARE(r.stored(QStringLiteral("Shotdown")), QStringLiteral("1"));
        // The time is stored zero-padded with seconds, as HH:mm:ss.
        QCOMPARE(r.stored(QStringLiteral("ShotdownTime")), QStringLiteral("18:30:05"));
        QVERIFY(r.scheduler.isArmed());
        QVERIFY(r.scheduler.isTimerActive());

        r.scheduler.setArmed(false);
        QCOMPARE(r.stored(QStringLiteral("Shotdown")), QStringLiteral("0"));
        // Switching off stops the timer, and stores "0" for Shotdown.
        QVERIFY(!r.scheduler.isTimerActive());
        // The time is written only when shutdown is switched on.
        QCOMPARE(r.stored(QStringLiteral("ShotdownTime")), QStringLiteral("18:30:05"));
    }

    void datePart_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QTime>("shutdown");
        QTest::addColumn<int>("daysAhead");
        // Today when the shutdown time is at or after now to the millisecond, otherwise tomorrow.
        // 18:00:00.500 against 18:00 is half a second past, so the date is tomorrow. Midnight seen
        // at 08:00 is also tomorrow.
        QTest::newRow("passed: tomorrow") << QTime(20, 0) << QTime(18, 0) << 1;
        QTest::newRow("ahead: today") << QTime(17, 0) << QTime(18, 0) << 0;
        QTest::newRow("equal: today") << QTime(18, 0) << QTime(18, 0) << 0;
        QTest::newRow("half a second past: tomorrow") << QTime(18, 0, 0, 500) << QTime(18, 0) << 1;
        QTest::newRow("midnight after start") << QTime(8, 0) << QTime(0, 0) << 1;
        QTest::newRow("last second of day") << QTime(23, 59, 58) << QTime(23, 59, 59) << 0;
    }
    void datePart()
    {
        QFETCH(QTime, now);
        QFETCH(QTime, shutdown);
        QFETCH(int, daysAhead);
        // The date part is computed by setArmed both when switching on and when switching off.
        for (const bool on : {true, false}) {
            Rig r;
            r.clock.set(QDateTime(kDay, now));
            r.scheduler.setShutdownTime(shutdown);
            // Before any setArmed call, the date part is the fixed designedDate(), whatever the
            // clock says.
            QCOMPARE(r.scheduler.shutdownAt().date(), ShutdownScheduler::designedDate());
            QSignalSpy changed(&r.scheduler, &ShutdownScheduler::shutdownAtChanged);
            r.scheduler.setArmed(on);
            QCOMPARE(r.scheduler.shutdownAt(), QDateTime(kDay.addDays(daysAhead), shutdown));
            // Each setArmed emits shutdownAtChanged exactly once.
            QCOMPARE(changed.size(), 1);
        }
    }

    void leadMinutes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("minutes");
        // Only unsigned digits give a count. Empty text, "0", "00", letters, trailing letters, a
        // sign and a number too long all give 0.
        QTest::newRow("1") << "1" << qint64(1);
        QTest::newRow("5") << "5" << qint64(5);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("0") << "0" << qint64(0);
        QTest::newRow("00") << "00" << qint64(0);
        QTest::newRow("letters") << "abc" << qint64(0);
        QTest::newRow("digits then letters") << "5a" << qint64(0);
        QTest::newRow("negative") << "-5" << qint64(0);
        QTest::newRow("plus sign") << "+5" << qint64(0);
        QTest::newRow("too long") << "99999999999999999999999" << qint64(0);
    }
    void leadMinutes()
    {
        QFETCH(QString, text);
        QFETCH(qint64, minutes);
        QCOMPARE(ShutdownScheduler::leadMinutes(text), minutes);
    }

    void countdown_opensAtLeadTime()
    {
        // First-start settings: midnight, one minute ahead.
        Rig r;
        // Armed at 08:00 for midnight with a one-minute lead; nothing opens at arming, because a
        // whole day remains.
        r.arm(QTime(0, 0), QStringLiteral("1"), true);
        QCOMPARE(r.opened.size(), 0);
        QCOMPARE(r.stored(QStringLiteral("ShotdownHint")), QStringLiteral("1"));
        QCOMPARE(r.stored(QStringLiteral("GuanjiHintFengzhong")), QStringLiteral("1"));

        // 100 ms before 23:59:00 is still outside the one-minute lead.
        r.tickAt(at(kDay, 23, 58, 59, 900));
        QCOMPARE(r.opened.size(), 0);
        r.tickAt(at(kDay, 23, 59, 0));
        QCOMPARE(r.opened.size(), 1);
        // The window counts to the next day's 00:00:00, the moment shutdownAt chose at arming.
        QCOMPARE(r.opened.first().first().toDateTime(), at(kDay.addDays(1), 0, 0, 0));
        QVERIFY(r.scheduler.hasCountdown());
        // One window at a time.
        r.tickAt(at(kDay, 23, 59, 30));
        QCOMPARE(r.opened.size(), 1);
        QVERIFY(r.runner.calls.isEmpty());

        // The shutdown tick runs the command and asks to quit once, and it opens no further
        // window.
        r.tickAt(at(kDay.addDays(1), 0, 0, 0, 300));
        QCOMPARE(r.runner.calls.size(), 1);
        QCOMPARE(r.quit.size(), 1);
        QCOMPARE(r.opened.size(), 1);
    }

    void countdown_leadLargerThanRemainingOpensAtNextTick()
    {
        Rig r;
        // A 600-minute lead on 09:00 armed at 08:00: one hour remains, which is less than the
        // lead. Arming itself opens nothing; the window opens at the next tick.
        r.arm(QTime(9, 0), QStringLiteral("600"), true);
        QCOMPARE(r.opened.size(), 0);
        r.tickAt(at(kDay, 8, 0, 1));
        QCOMPARE(r.opened.size(), 1);
    }

    void countdown_atOnceForEmptyAndZero_data()
    {
        QTest::addColumn<QString>("lead");
        QTest::newRow("empty") << "";
        QTest::newRow("0") << "0";
    }
    void countdown_atOnceForEmptyAndZero()
    {
        QFETCH(QString, lead);
        Rig r;
        r.arm(QTime(18, 0), lead, true);
        // Unlike the 600-minute lead, an empty or "0" lead opens the window during arming itself,
        // counting to 18:00 today.
        QCOMPARE(r.opened.size(), 1);
        QCOMPARE(r.opened.first().first().toDateTime(), at(kDay, 18, 0, 0));
        // The lead text is stored exactly as given, an empty string included.
        QCOMPARE(r.stored(QStringLiteral("GuanjiHintFengzhong")), lead);
        // A later tick opens no second window.
        r.tickAt(at(kDay, 8, 0, 1));
        QCOMPARE(r.opened.size(), 1);
    }

    void countdown_onlyInTheShutdownSecondForUnreadableLead_data()
    {
        QTest::addColumn<QString>("lead");
        // These texts also give 0 minutes, yet unlike "" and "0" they open the window only at the
        // shutdown second itself, in the same tick that runs the command.
        QTest::newRow("00") << "00";
        QTest::newRow("letters") << "abc";
        QTest::newRow("negative") << "-3";
    }
    void countdown_onlyInTheShutdownSecondForUnreadableLead()
    {
        QFETCH(QString, lead);
        Rig r;
        r.arm(QTime(18, 0), lead, true);
        QCOMPARE(r.opened.size(), 0);
        r.tickAt(at(kDay, 17, 59, 59, 800));
        QCOMPARE(r.opened.size(), 0);
        r.tickAt(at(kDay, 18, 0, 0, 200));
        QCOMPARE(r.opened.size(), 1);
        QCOMPARE(r.runner.calls.size(), 1);
    }

    void countdown_destroyedWhenHintOrShutdownUnticked()
    {
        Rig r;
        // Lead "0" opens the window at arming, so there is one to destroy.
        r.arm(QTime(18, 0), QStringLiteral("0"), true);
        QCOMPARE(r.opened.size(), 1);
        r.scheduler.setHintOn(false);
        QCOMPARE(r.destroyed.size(), 1);
        QVERIFY(!r.scheduler.hasCountdown());
        QCOMPARE(r.stored(QStringLiteral("ShotdownHint")), QStringLiteral("0"));

        // Ticking again opens a new one; unticking shutdown takes the countdown with it.
        r.scheduler.setHintOn(true);
        QCOMPARE(r.opened.size(), 2);
        // Switching shutdown off destroys the window and also turns the countdown off, storing
        // ShotdownHint=0 along with Shotdown=0.
        r.scheduler.setArmed(false);
        QCOMPARE(r.destroyed.size(), 2);
        QVERIFY(!r.scheduler.isHintOn());
        QCOMPARE(r.stored(QStringLiteral("ShotdownHint")), QStringLiteral("0"));
        QCOMPARE(r.stored(QStringLiteral("Shotdown")), QStringLiteral("0"));
    }

    void shutdown_runsThePlatformCommandOnce()
    {
        Rig r;
        r.arm(QTime(18, 0));
        // 300 ms before 18:00 nothing runs; 700 ms into the second it does.
        r.tickAt(at(kDay, 17, 59, 59, 700));
        QVERIFY(r.runner.calls.isEmpty());
        r.tickAt(at(kDay, 18, 0, 0, 700));
        QCOMPARE(r.runner.calls.size(), 1);
#ifdef Q_OS_WIN
        QCOMPARE(r.runner.calls.first().program, QStringLiteral("shutdown.exe"));
        QCOMPARE(r.runner.calls.first().args, QStringList({"-f", "-s", "-t", "0"}));
#else
        QCOMPARE(r.runner.calls.first().program, QStringLiteral("systemctl"));
        QCOMPARE(r.runner.calls.first().args, QStringList({"poweroff"}));
#endif
        QCOMPARE(r.quit.size(), 1);
        // Later ticks in the same minute, as when ending takes a moment, change nothing.
        r.tickAt(at(kDay, 18, 0, 1, 700));
        r.tickAt(at(kDay, 18, 0, 30));
        QCOMPARE(r.runner.calls.size(), 1);
        QCOMPARE(r.quit.size(), 1);
    }

    void shutdown_endsTheProgramEvenWhenTheCommandFails()
    {
        Rig r;
        // The fake runner reports failure, and the quit request must still follow.
        r.runner.result = false;
        r.arm(QTime(18, 0));
        r.tickAt(at(kDay, 18, 0, 0));
        QCOMPARE(r.runner.calls.size(), 1);
        QCOMPARE(r.quit.size(), 1);
    }

    void shutdown_lateTick_data()
    {
        QTest::addColumn<QDateTime>("tick");
        QTest::addColumn<bool>("served");
        // A tick is served from 18:00:00.000 up to 18:00:59.999; exactly one minute late, or any
        // time before the second, is not.
        QTest::newRow("in the second") << at(kDay, 18, 0, 0, 999) << true;
        QTest::newRow("skipped second") << at(kDay, 18, 0, 1, 100) << true;
        QTest::newRow("just under a minute") << at(kDay, 18, 0, 59, 999) << true;
        QTest::newRow("a minute late") << at(kDay, 18, 1, 0) << false;
        QTest::newRow("an hour late") << at(kDay, 19, 0, 0) << false;
        QTest::newRow("a second early") << at(kDay, 17, 59, 59, 999) << false;
    }
    void shutdown_lateTick()
    {
        QFETCH(QDateTime, tick);
        QFETCH(bool, served);
        Rig r;
        r.arm(QTime(18, 0));
        // A tick just before the second comes first in every row, so the row's tick is the one
        // that crosses it.
        r.tickAt(at(kDay, 17, 59, 59, 0));
        r.tickAt(tick);
        QCOMPARE(r.runner.calls.size(), served ? 1 : 0);
        QCOMPARE(r.quit.size(), served ? 1 : 0);
    }

    void shutdown_lateTickAcrossMidnight()
    {
        Rig r;
        r.clock.set(at(kDay, 23, 0, 0));
        r.arm(QTime(23, 59, 59));
        r.tickAt(at(kDay, 23, 59, 58, 900));
        QVERIFY(r.runner.calls.isEmpty());
        // The late window reaches across midnight: 23:59:59 is still served at 00:00:01.100 of the
        // next day.
        r.tickAt(at(kDay.addDays(1), 0, 0, 1, 100));
        QCOMPARE(r.runner.calls.size(), 1);
    }

    void shutdown_notWhenStartedAfterTheSecond()
    {
        // The program starts (and arms) ten seconds after the shutdown second.
        Rig r;
        // Armed ten seconds after 18:00, so shutdownAt is the next day, and the rest of this
        // minute, though inside the late window, must not be served.
        r.clock.set(at(kDay, 18, 0, 10));
        r.arm(QTime(18, 0));
        QCOMPARE(r.scheduler.shutdownAt(), at(kDay.addDays(1), 18, 0, 0));
        for (int s = 11; s < 60; ++s)
            r.tickAt(at(kDay, 18, 0, s, 50));
        QVERIFY(r.runner.calls.isEmpty());
        // The next day's second is served.
        r.tickAt(at(kDay.addDays(1), 17, 59, 59, 500));
        QVERIFY(r.runner.calls.isEmpty());
        r.tickAt(at(kDay.addDays(1), 18, 0, 0, 500));
        QCOMPARE(r.runner.calls.size(), 1);
    }

    void shutdown_armedWithinTheSecondIsServed()
    {
        Rig r;
        // Armed 200 ms into the shutdown second itself; the same second is still served at .900.
        r.clock.set(at(kDay, 18, 0, 0, 200));
        r.arm(QTime(18, 0));
        r.tickAt(at(kDay, 18, 0, 0, 900));
        QCOMPARE(r.runner.calls.size(), 1);
    }

    void shutdown_notWhileOff()
    {
        Rig r;
        r.arm(QTime(18, 0));
        // Switching off before the second leaves nothing to run and no quit.
        r.scheduler.setArmed(false);
        r.tickAt(at(kDay, 18, 0, 0, 500));
        QVERIFY(r.runner.calls.isEmpty());
        QCOMPARE(r.quit.size(), 0);
    }

    // The time changed while armed, as a reload after another program wrote "ShotdownTime"
    // does: it arms as switching on does, so a moment already past waits for the next day.
    void shutdown_timeChangedWhileArmed_data()
    {
        QTest::addColumn<QTime>("newTime");
        QTest::addColumn<QDateTime>("expectedAt");
        QTest::addColumn<bool>("today");
        // The first tick at 12:00:30.100 comes before the change at .200. Times already past move
        // to tomorrow; the current second and later times are served today.
        QTest::newRow("30 s past") << QTime(12, 0, 0) << at(kDay.addDays(1), 12, 0, 0) << false;
        QTest::newRow("1 s past") << QTime(12, 0, 29) << at(kDay.addDays(1), 12, 0, 29) << false;
        // As when switched on within the second: the date part says tomorrow (the countdown's
        // concern), the second itself is still served.
        QTest::newRow("this second") << QTime(12, 0, 30) << at(kDay.addDays(1), 12, 0, 30) << true;
        QTest::newRow("10 s ahead") << QTime(12, 0, 40) << at(kDay, 12, 0, 40) << true;
    }
    void shutdown_timeChangedWhileArmed()
    {
        QFETCH(QTime, newTime);
        QFETCH(QDateTime, expectedAt);
        QFETCH(bool, today);
        Rig r;
        r.arm(QTime(18, 0));
        r.tickAt(at(kDay, 12, 0, 30, 100));
        r.clock.set(at(kDay, 12, 0, 30, 200));
        r.scheduler.setShutdownTime(newTime);
        QCOMPARE(r.scheduler.shutdownAt(), expectedAt);
        QVERIFY(r.scheduler.isArmed());
        // Ticks at .900 of every remaining second of this minute; only the rows marked today may
        // run the command.
        for (int s = 30; s <= 59; ++s)
            r.tickAt(at(kDay, 12, 0, s, 900));
        QCOMPARE(r.runner.calls.size(), today ? 1 : 0);
        if (today)
            return;
        // Not at the old time either, and the next day's new time is served.
        r.tickAt(at(kDay, 18, 0, 0, 500));
        QVERIFY(r.runner.calls.isEmpty());
        r.tickAt(expectedAt.addMSecs(500));
        QCOMPARE(r.runner.calls.size(), 1);
    }

    void shutdown_usesTimeOfDayNotTheDatePart()
    {
        // Armed at 20:00 for 18:00: the date part says tomorrow, yet an 18:00 of any day counts,
        // so a machine left on runs the next day's 18:00 as expected.
        Rig r;
        r.clock.set(at(kDay, 20, 0, 0));
        r.arm(QTime(18, 0));
        // The date part says tomorrow, and the tick at tomorrow's 18:00 is served, since that is
        // the moment it names.
        QCOMPARE(r.scheduler.shutdownAt(), at(kDay.addDays(1), 18, 0, 0));
        r.tickAt(at(kDay.addDays(1), 18, 0, 0, 100));
        QCOMPARE(r.runner.calls.size(), 1);
    }
};

// No widgets are built, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestShutdownScheduler)
#include "tst_ShutdownScheduler.moc"
