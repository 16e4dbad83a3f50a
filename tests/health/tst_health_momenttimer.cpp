// The end of a pause or an alarm is told by the wall clock, not by the timer that waits for
// it: a wall clock set back while it waits puts the end off, one set forward brings it on.
#include "health/core/MomentTimer.h"
#include "tests/support/FakeClock.h"

#include <QSignalSpy>
#include <QTest>

using namespace lq;

class TestMomentTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toldOnlyWhenTheWallClockGetsThere_data()
    {
        QTest::addColumn<qint64>("stepMs"); // the wall clock's step while the timer waits
        QTest::addColumn<bool>("toldAtFirst");
        QTest::newRow("clock as the timer") << qint64(60) << true;
        QTest::newRow("clock set back") << qint64(-30) << false;
        QTest::newRow("clock stood still") << qint64(0) << false;
    }
    void toldOnlyWhenTheWallClockGetsThere()
    {
        QFETCH(qint64, stepMs);
        QFETCH(bool, toldAtFirst);
        const QDateTime start(QDate(2026, 12, 14), QTime(8, 0, 0));
        test::FakeClock clock{start};
        health::MomentTimer timer(clock);
        QSignalSpy reached(&timer, &health::MomentTimer::reached);
        timer.arm(start.addMSecs(40));
        clock.set(start.addMSecs(stepMs));
        QTest::qWait(150);
        QCOMPARE(reached.count(), toldAtFirst ? 1 : 0);
        if (toldAtFirst)
            return;
        // Still waiting, and told once the wall clock has come.
        QVERIFY(timer.isArmed());
        clock.set(start.addMSecs(40));
        QTRY_COMPARE_WITH_TIMEOUT(reached.count(), 1, 5000);
        QVERIFY(!timer.isArmed());
    }

    void nothingToWaitFor_data()
    {
        QTest::addColumn<qint64>("momentMs"); // from now; 0: none
        QTest::newRow("no moment") << qint64(0);
        QTest::newRow("a moment passed") << qint64(-1000);
    }
    void nothingToWaitFor()
    {
        QFETCH(qint64, momentMs);
        const QDateTime start(QDate(2026, 12, 14), QTime(8, 0, 0));
        test::FakeClock clock{start};
        health::MomentTimer timer(clock);
        timer.arm(momentMs ? start.addMSecs(momentMs) : QDateTime());
        QVERIFY(!timer.isArmed());
    }
};

QTEST_GUILESS_MAIN(TestMomentTimer)
#include "tst_health_momenttimer.moc"
