// One rule for when an entry rings: the due check and the planner behind `next` and the status
// panel, run over the same schedule for a year of days, start the same entries at the same
// instants; on the days the clocks change, a time is planned as it rings.
#include "calendar/core/Holidays.h"
#include "library/core/Library.h"
#include "playback/core/Player.h"
#include "schedule/core/DueRule.h"
#include "schedule/core/Planner.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Scheduler.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

using namespace lq;

namespace {

struct Entry
{
    QString key;
    QString value;
    QString params; // empty: no parameter line
};

void useZone(const QByteArray& zone)
{
    qputenv("TZ", zone);
    tzset();
}

QString monthMask(std::initializer_list<int> days)
{
    QString mask(31, u'0');
    for (int d : days)
        mask[d - 1] = u'1';
    return mask;
}

// A data folder holding `entries` and the holiday periods, with the due check on a fake clock
// and the real player on a fake device. Every start is kept as "key@seconds since the epoch".
struct Rig
{
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    test::FakeClock clock;
    test::FakeMediaDevice device;
    Player player{device};
    std::unique_ptr<Holidays> holidays;
    std::unique_ptr<Library> library;
    std::unique_ptr<Scheduler> scheduler;
    QStringList starts;
    QStringList heldBack;

    Rig(const QList<Entry>& entries, const QStringList& holidayLines)
    {
        ScheduleFile file(folder.timeMusicList());
        for (const Entry& e : entries) {
            if (!file.save(e.key, TimeValue{e.value}, TimeParams::parse(e.params)))
                qFatal("cannot store %s: %s", qPrintable(e.key), qPrintable(file.lastError()));
            if (e.params.isEmpty() && !ini::deleteKey(file.path(), ScheduleFile::paramsSection(), e.key))
                qFatal("cannot remove the parameter line of %s", qPrintable(e.key));
        }
        for (const QString& line : holidayLines) {
            const QStringList kv = line.split(u'=');
            if (!ini::writeString(folder.config(), QStringLiteral("Holiday"), kv.at(0), kv.at(1)))
                qFatal("cannot store a holiday period");
        }
        holidays = std::make_unique<Holidays>(folder);
        holidays->reload();
        library = std::make_unique<Library>(folder);
        library->load();
        scheduler = std::make_unique<Scheduler>(clock, folder, player, *holidays, *library);
        scheduler->reloadTimeList();
        QObject::connect(scheduler.get(), &Scheduler::entryStarted,
                         [this](const QString& key, const QDateTime& planned, const QDateTime&) {
                             starts << key + u'@' + QString::number(planned.toSecsSinceEpoch());
                         });
        QObject::connect(scheduler.get(), &Scheduler::entryHeldBack,
                         [this](const QString& key, const QDateTime& second) {
                             heldBack << key + u'@' + QString::number(second.toSecsSinceEpoch());
                         });
    }

    void tickAtSecond(qint64 second)
    {
        clock.set(QDateTime::fromMSecsSinceEpoch(second * 1000 + 5));
        scheduler->tick();
    }

    // Ticks once a second through [from, to] (seconds since the epoch).
    void tickThrough(qint64 from, qint64 to)
    {
        for (qint64 s = from; s <= to; ++s)
            tickAtSecond(s);
    }

    QStringList planned(const QDateTime& from, int days)
    {
        QStringList out;
        const QList<PlannedStart> plan = nextStarts(scheduler->timeList(), folder.timeMusicList(), holidays->list(),
                                                    library->musicLib(), from, 1'000'000, days);
        for (const PlannedStart& s : plan) {
            if (!s.at.isValid())
                out << s.key + QStringLiteral("@invalid");
            else if (s.at.date() < from.date().addDays(days))
                out << s.key + u'@' + QString::number(s.at.toSecsSinceEpoch());
        }
        return out;
    }
};

// Every kind of entry and flag, and times the clocks skip or pass twice in Europe.
QList<Entry> everyKind()
{
    return {
        {"0:00:00", "1,0,1", "1,1,1,0,,"},                                   // daily
        {"1:30:00", "1,1,1", "1,1,1,0,,"},                                   // daily, exempt
        {"2:30:00", "1,0,1", "1,1,1,0,,"},                                   // skipped / passed twice
        {"2:45:00", "1,1,1", "1,1,1,4,,"},                                   // temporary, in the gap
        {"7:45:00", "0,1,1", "1,1,1,0,,"},                                   // disabled
        {"8:15:00", "1,0,1", "1,1,1,1,1111100,"},                            // weekdays
        {"9:00:00", "1,1,1", "1,1,1,1,0000011,"},                            // weekend, exempt
        {"12:00:00", "1,1,1", "1,1,1,2," + monthMask({1, 29, 30, 31}) + ","}, // month ends
        {"12:30:00", "1,0,1", "1,1,1,2," + monthMask({31}) + ","},            // the 31st, not exempt
        {"13:00:00", "1,1,1", "1,1,1,3,2024-02-29,"},                        // leap day
        {"14:00:00", "1,0,1", "1,1,1,4,,"},                                  // temporary, not exempt
        {"15:00:00", "1,1,1", ""},                                           // no parameter line
        {"16:00:00", "1,0,1", "x,1,1,0,,"},                                  // unusable parameters
        {"23:59:59", "1,0,1", "1,1,1,0,,"},                                  // daily, last second
    };
}

// The UTC seconds at which the clock of the current zone shows `time` on `date` (none, one or
// two of them).
QList<qint64> secondsShowing(const QDate& date, const QTime& time)
{
    QList<qint64> out;
    const qint64 asUtc = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    for (qint64 s = asUtc - 15 * 3600; s <= asUtc + 15 * 3600; s += 900) {
        const qint64 candidate = asUtc - QDateTime::fromSecsSinceEpoch(s).offsetFromUtc();
        const QDateTime local = QDateTime::fromSecsSinceEpoch(candidate);
        if (local.date() == date && local.time() == time && !out.contains(candidate))
            out << candidate;
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class DueRuleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { useZone("UTC"); }

    void dueCheckAndPlannerAgree_data();
    void dueCheckAndPlannerAgree();
    void clockChangeDaysArePlannedAsTheyRing();
    void clockChangeNightsRingAsPlanned();
    void verdicts_data();
    void verdicts();
};

void DueRuleTest::dueCheckAndPlannerAgree_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("first");
    QTest::newRow("UTC, leap year") << QByteArray("UTC") << QDate(2023, 12, 1);
    QTest::newRow("Berlin, leap year") << QByteArray("Europe/Berlin") << QDate(2023, 12, 1);
    QTest::newRow("Berlin, common year") << QByteArray("Europe/Berlin") << QDate(2030, 1, 1);
}

void DueRuleTest::dueCheckAndPlannerAgree()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, first);
    useZone(zone);
    const int days = 370;
    // Across New Year, a long spring period, one ending on the leap day.
    Rig rig(everyKind(), {"12-24=1-2", "5-1=5-3", "2-27=2-29"});
    const QStringList planned = rig.planned(QDateTime(first, QTime(0, 0)), days);

    // The due check meets every second the clock shows an entry's time (both of them where the
    // clock shows it twice), each after the second before it.
    const qint64 firstSecond = QDateTime(first, QTime(0, 0)).toSecsSinceEpoch();
    for (int d = 0; d < days; ++d) {
        const QDate date = first.addDays(d);
        QList<qint64> seconds;
        for (const Entry& e : everyKind())
            seconds << secondsShowing(date, *parseTimeKey(e.key));
        std::sort(seconds.begin(), seconds.end());
        for (qint64 s : std::as_const(seconds)) {
            if (s - 1 >= firstSecond) // the planner starts at the first day's midnight
                rig.tickAtSecond(s - 1);
            rig.tickAtSecond(s);
        }
    }
    // What one has and the other has not, readable, before the whole comparison.
    auto readable = [](const QString& start) {
        const QStringList p = start.split(u'@');
        return p.at(0) + u' ' + QDateTime::fromSecsSinceEpoch(p.at(1).toLongLong()).toString(Qt::ISODate);
    };
    QStringList onlyRung, onlyPlanned;
    for (const QString& s : std::as_const(rig.starts))
        if (!planned.contains(s))
            onlyRung << readable(s);
    for (const QString& s : planned)
        if (!rig.starts.contains(s))
            onlyPlanned << readable(s);
    QVERIFY2(onlyRung.isEmpty() && onlyPlanned.isEmpty(),
             qPrintable(QStringLiteral("rung only: %1; planned only: %2")
                            .arg(onlyRung.join(QStringLiteral(", ")), onlyPlanned.join(QStringLiteral(", ")))));
    QCOMPARE(rig.starts, planned);
    // Each kind was met: the table is not agreeing over nothing.
    for (const char* key : {"0:00:00", "2:30:00", "8:15:00", "9:00:00", "12:00:00", "12:30:00", "14:00:00"})
        QVERIFY2(rig.starts.filter(QString::fromLatin1(key) + u'@').size() > 0, key);
    QCOMPARE(rig.starts.filter(QStringLiteral("13:00:00@")).size(), first.year() == 2023 ? 1 : 0);
    QCOMPARE(rig.starts.filter(QStringLiteral("14:00:00@")).size(), 1);
    for (const char* key : {"7:45:00", "15:00:00", "16:00:00"})
        QVERIFY2(rig.starts.filter(QString::fromLatin1(key) + u'@').isEmpty(), key);
    // A time passed twice is one second of its day: held back at most once a day.
    QSet<QString> heldDays;
    for (const QString& h : std::as_const(rig.heldBack)) {
        const QStringList parts = h.split(u'@');
        const QString day = parts.at(0) + QDateTime::fromSecsSinceEpoch(parts.at(1).toLongLong()).date().toString();
        QVERIFY2(!heldDays.contains(day), qPrintable(h));
        heldDays.insert(day);
    }
}

void DueRuleTest::clockChangeDaysArePlannedAsTheyRing()
{
    useZone("Europe/Berlin");
    Rig rig({{"1:30:00", "1,1,1", "1,1,1,0,,"},
             {"2:30:00", "1,1,1", "1,1,1,0,,"},
             {"3:00:00", "1,1,1", "1,1,1,0,,"},
             {"2:15:00", "1,1,1", "1,1,1,4,,"}},
            {});
    const QList<PlannedStart> plan = nextStarts(rig.scheduler->timeList(), rig.folder.timeMusicList(), NameValueList(),
                                                NameValueList(), QDateTime(QDate(2030, 3, 31), QTime(0, 0)), 8);
    QStringList listed;
    for (const PlannedStart& s : plan)
        listed << s.at.toString(QStringLiteral("yyyy-MM-dd H:mm:ss")) + u' ' + s.key;
    // 2:00 to 3:00 does not exist on 31 March: neither 2:15:00 nor 2:30:00 rings that day; the
    // temporary entry rings at its next real occurrence.
    QCOMPARE(listed, QStringList({"2030-03-31 1:30:00 1:30:00", "2030-03-31 3:00:00 3:00:00",
                                  "2030-04-01 1:30:00 1:30:00", "2030-04-01 2:15:00 2:15:00",
                                  "2030-04-01 2:30:00 2:30:00", "2030-04-01 3:00:00 3:00:00",
                                  "2030-04-02 1:30:00 1:30:00", "2030-04-02 2:30:00 2:30:00"}));

    // 2:00 to 3:00 is passed twice on 27 October: 2:30:00 is planned once, at its first pass.
    const QList<PlannedStart> autumn = nextStarts(rig.scheduler->timeList(), rig.folder.timeMusicList(),
                                                  NameValueList(), NameValueList(),
                                                  QDateTime(QDate(2030, 10, 27), QTime(2, 0)), 2);
    QCOMPARE(autumn.size(), 2);
    QCOMPARE(autumn.at(0).key, QStringLiteral("2:15:00"));
    QCOMPARE(autumn.at(1).key, QStringLiteral("2:30:00"));
    QCOMPARE(autumn.at(1).at.toUTC(), QDateTime(QDate(2030, 10, 27), QTime(0, 30), Qt::UTC));
    QCOMPARE(occurrence(QDate(2030, 3, 31), QTime(2, 30)), std::nullopt);
}

void DueRuleTest::clockChangeNightsRingAsPlanned()
{
    useZone("Europe/Berlin");
    Rig rig({{"1:30:00", "1,1,1", "1,1,1,0,,"},
             {"2:30:00", "1,1,1", "1,1,1,0,,"},
             {"2:40:00", "0,1,1", "1,1,1,0,,"},
             {"3:00:00", "1,1,1", "1,1,1,0,,"},
             {"2:15:00", "1,1,1", "1,1,1,4,,"}},
            {});
    auto secs = [](int y, int m, int d, int h, int mi) {
        return QDateTime(QDate(y, m, d), QTime(h, mi)).toSecsSinceEpoch();
    };
    // Every second of the spring night.
    rig.tickThrough(secs(2030, 3, 31, 1, 0), secs(2030, 3, 31, 3, 5));
    QCOMPARE(rig.starts, QStringList({QStringLiteral("1:30:00@%1").arg(secs(2030, 3, 31, 1, 30)),
                                      QStringLiteral("3:00:00@%1").arg(secs(2030, 3, 31, 3, 0))}));
    QVERIFY(rig.heldBack.isEmpty());
    QVERIFY(rig.scheduler->timeList().contains(QStringLiteral("2:15:00")));
    // The temporary entry rings the next night, as planned.
    rig.starts.clear();
    rig.tickThrough(secs(2030, 4, 1, 2, 14), secs(2030, 4, 1, 2, 16));
    QCOMPARE(rig.starts, QStringList{QStringLiteral("2:15:00@%1").arg(secs(2030, 4, 1, 2, 15))});

    // Every second of the autumn night: 2:30:00 rings once, 2:40:00 is held back once.
    rig.starts.clear();
    const qint64 from = QDateTime(QDate(2030, 10, 27), QTime(0, 0), Qt::UTC).toSecsSinceEpoch(); // 2:00 CEST
    rig.tickThrough(from, from + 2 * 3600 + 60);
    QCOMPARE(rig.starts, QStringList({QStringLiteral("2:30:00@%1").arg(from + 1800),
                                      QStringLiteral("3:00:00@%1").arg(from + 2 * 3600)}));
    QCOMPARE(rig.heldBack, QStringList{QStringLiteral("2:40:00@%1").arg(from + 2400)});
}

void DueRuleTest::verdicts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("reason"); // empty: due
    const QDate monday(2024, 5, 6);
    QTest::newRow("daily") << "1,0,1" << "1,1,1,0,," << monday << "";
    QTest::newRow("disabled") << "0,1,1" << "1,1,1,0,," << monday << "disabled";
    QTest::newRow("holiday") << "1,0,1" << "1,1,1,0,," << QDate(2024, 1, 1) << "holiday";
    QTest::newRow("holiday, exempt") << "1,1,1" << "1,1,1,0,," << QDate(2024, 1, 1) << "";
    QTest::newRow("disabled in a holiday") << "0,0,1" << "1,1,1,0,," << QDate(2024, 1, 1) << "disabled";
    QTest::newRow("no line") << "1,1,1" << "" << monday << "no parameters";
    QTest::newRow("weekly, other day") << "1,1,1" << "1,1,1,1,0000011," << monday << "week";
    QTest::newRow("monthly, other day") << "1,1,1" << "1,1,1,2,1," << monday << "day rule";
    QTest::newRow("fixed, other date") << "1,1,1" << "1,1,1,3,2024-05-07," << monday << "day rule";
    QTest::newRow("fixed, its date") << "1,1,1" << "1,1,1,3,2024-05-06," << monday << "";
}

void DueRuleTest::verdicts()
{
    QFETCH(QString, value);
    QFETCH(QString, params);
    QFETCH(QDate, date);
    QFETCH(QString, reason);
    const NameValueList holidays(QStringList{QStringLiteral("12-24=1-2")});
    const DueVerdict verdict = dueVerdict(TimeValue{value}, params, holidays, date);
    QCOMPARE(verdict == DueVerdict::Due, reason.isEmpty());
    QCOMPARE(silenceReason(verdict), reason);
}

QTEST_GUILESS_MAIN(DueRuleTest)
#include "tst_scheduler_duerule.moc"
