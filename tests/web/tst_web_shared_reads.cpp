// The pages' expensive reads are shared between the requests that come together: the plan of
// the next bells (all of them find it out of date the moment a bell passes), the sound server's
// state (a connection to the server the bells play through) and the Snapcast servers' players
// (a question over the network each). Many requests at
// once must make one read, and a read must still be made again once its answer is out of date.
#include "calendar/core/CalendarFile.h"
#include "health/core/SnapcastHealth.h"
#include "health/core/SoundHealth.h"
#include "storage/files/ProgramFolder.h"
#include "web/pages/PlanCache.h"
#include "web/pages/SharedSnapcastReading.h"
#include "web/pages/SharedSoundReading.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace lq;

namespace {

constexpr int kRequests = 16;

// A sound server that takes a while to answer, as a real one does over its socket.
class SlowSoundSource final : public health::SoundSource
{
public:
    health::SoundState read() override
    {
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        health::SoundState state;
        state.server = true;
        state.defaultSink = QStringLiteral("speakers");
        state.sinks = {{QStringLiteral("speakers"), QStringLiteral("Speakers"), muted.load(), 100}};
        return state;
    }
    std::atomic<int> reads{0};
    std::atomic<bool> muted{false};
};

// Snapcast servers that take a while to answer; `connected` is what they say now.
class SlowSnapcastSource final : public health::SnapcastSource
{
public:
    QList<health::SnapcastState> read(const QStringList& outputs) override
    {
        ++reads;
        if (held)
            gate.acquire();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QList<health::SnapcastState> states;
        for (const QString& output : outputs)
            states << health::SnapcastState{
                output, true, true, {}, 2, connected.load() ? QStringList{"hall"} : QStringList{}};
        return states;
    }
    std::atomic<int> reads{0};
    std::atomic<bool> connected{false};
    // While held, a reading waits for the test to release it: a server that does not answer.
    std::atomic<bool> held{false};
    QSemaphore gate;
};

bool isMuted(const health::SoundState& state)
{
    return state.sinks.value(0).muted;
}

// Runs `request` on kRequests threads released together.
template<typename F> void together(F request)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i)
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            request();
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
}

} // namespace

class TestWebSharedReads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void soundServerIsReadOnceForRequestsThatComeTogether();
    void theSoundServerIsLeftAloneAroundABell_data();
    void theSoundServerIsLeftAloneAroundABell();
    void snapcastServersAreReadOnceForRequestsThatComeTogether();
    void snapcastAnswerOutOfDateIsGivenWithoutWaiting();
    void nextBellsArePlannedOnceWhenABellHasPassed();
    void nextBellsFollowTheCalendar();
};

void TestWebSharedReads::soundServerIsReadOnceForRequestsThatComeTogether()
{
    auto owned = std::make_unique<SlowSoundSource>();
    SlowSoundSource* source = owned.get();
    constexpr qint64 kFreshMs = 200;
    web::SharedSoundReading shared(std::move(owned), kFreshMs);

    std::atomic<int> muted{0};
    together([&] { muted += isMuted(shared.read()) ? 1 : 0; });
    QCOMPARE(source->reads.load(), 1);
    QCOMPARE(muted.load(), 0);

    // Muted meanwhile: told once the answer is out of date, by one read again.
    source->muted = true;
    QVERIFY(!isMuted(shared.read())); // still the kept answer
    QTest::qWait(int(kFreshMs) + 50);
    together([&] { muted += isMuted(shared.read()) ? 1 : 0; });
    QCOMPARE(source->reads.load(), 2);
    QCOMPARE(muted.load(), kRequests);
}

void TestWebSharedReads::theSoundServerIsLeftAloneAroundABell_data()
{
    QTest::addColumn<int>("bellInMs"); // from the request; 0 for no bell planned
    QTest::addColumn<bool>("readAgain");
    QTest::newRow("no bell") << 0 << true;
    QTest::newRow("bell in a minute") << 60'000 << true;
    QTest::newRow("bell in a second") << 1000 << false;
    QTest::newRow("bell at this moment") << 1 << false;
    QTest::newRow("inside the bell's second") << -400 << false;
    QTest::newRow("bell's second over") << -1200 << true;
}

void TestWebSharedReads::theSoundServerIsLeftAloneAroundABell()
{
    QFETCH(int, bellInMs);
    QFETCH(bool, readAgain);
    auto owned = std::make_unique<SlowSoundSource>();
    SlowSoundSource* source = owned.get();
    web::SharedSoundReading shared(std::move(owned), 50);
    const QDateTime now(QDate(2026, 12, 14), QTime(8, 0, 0));
    const std::optional<QDateTime> bell = bellInMs ? std::optional(now.addMSecs(bellInMs)) : std::nullopt;
    // The first answer is read whatever comes: there is nothing to give instead.
    shared.readAround(bell, now);
    QCOMPARE(source->reads.load(), 1);
    QTest::qWait(100); // the answer is out of date
    shared.readAround(bell, now);
    QCOMPARE(source->reads.load(), readAgain ? 2 : 1);
}

void TestWebSharedReads::snapcastServersAreReadOnceForRequestsThatComeTogether()
{
    auto owned = std::make_unique<SlowSnapcastSource>();
    SlowSnapcastSource* source = owned.get();
    constexpr qint64 kFreshMs = 200;
    web::SharedSnapcastReading shared(std::move(owned), kFreshMs);
    const QStringList bells{QStringLiteral("snapcast:10.0.0.5:1705/bells")};
    const auto players = [&](const QStringList& outputs) {
        return shared.read(outputs).value(0).connected.size();
    };

    std::atomic<int> connected{0};
    together([&] { connected += int(players(bells)); });
    QCOMPARE(source->reads.load(), 1);
    QCOMPARE(connected.load(), 0);

    // A player connected meanwhile: told once the answer is out of date, by one read again.
    source->connected = true;
    QCOMPARE(players(bells), 0); // still the kept answer
    QTest::qWait(int(kFreshMs) + 50);
    together([&] { connected += int(players(bells)); });
    QCOMPARE(source->reads.load(), 2);
    QCOMPARE(connected.load(), kRequests);

    // Other outputs (a zone changed) are read at once, not answered with the kept ones.
    const QStringList yard{QStringLiteral("snapcast:10.0.0.5:1705/yard")};
    QCOMPARE(shared.read(yard).value(0).output, yard.first());
    QCOMPARE(source->reads.load(), 3);
    // No output asks nothing.
    QVERIFY(shared.read({}).isEmpty());
    QCOMPARE(source->reads.load(), 3);
}

// The today page does not wait for a server that stopped answering: once the outputs were read,
// an answer out of date is given at once and read again behind it, once, for the requests after.
void TestWebSharedReads::snapcastAnswerOutOfDateIsGivenWithoutWaiting()
{
    auto owned = std::make_unique<SlowSnapcastSource>();
    SlowSnapcastSource* source = owned.get();
    constexpr qint64 kFreshMs = 200;
    web::SharedSnapcastReading shared(std::move(owned), kFreshMs);
    const QStringList bells{QStringLiteral("snapcast:10.0.0.5:1705/bells")};
    const auto players = [&] { return shared.readWithoutWaiting(bells).value(0).connected.size(); };
    const auto withoutWaiting = [&] {
        auto answer = std::async(std::launch::async, players);
        if (answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return int(answer.get());
        source->gate.release(100); // it waited for the server: let it go, and fail
        return -1;
    };

    QCOMPARE(int(players()), 0); // the first question waits for its answer
    QCOMPARE(source->reads.load(), 1);
    source->held = true;
    source->connected = true;
    QCOMPARE(withoutWaiting(), 0); // fresh: kept, nothing read
    QCOMPARE(source->reads.load(), 1);

    QTest::qWait(int(kFreshMs) + 50);
    QCOMPARE(withoutWaiting(), 0); // out of date: given at once, read again behind it
    QTRY_COMPARE_WITH_TIMEOUT(source->reads.load(), 2, 5000);
    QCOMPARE(withoutWaiting(), 0); // the reading under way is not asked for twice
    QCOMPARE(source->reads.load(), 2);

    source->gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(withoutWaiting(), 1, 5000);
    QCOMPARE(source->reads.load(), 2);
}

void TestWebSharedReads::nextBellsArePlannedOnceWhenABellHasPassed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ProgramFolder folder(dir.path());
    // Enough entries that planning takes a while and the requests overlap it.
    QByteArray time = "[Time]\r\n";
    QByteArray params = "[TimeParams]\r\n";
    for (int s = 0; s < 3000; ++s) {
        const QByteArray key = QStringLiteral("%1:%2:%3").arg(8 + s / 3600).arg(s / 60 % 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0')).toLatin1();
        time += key + "=1,0,1\r\n";
        params += key + "=1,1,1,0,,\r\n";
    }
    QFile file(folder.timeMusicList());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(time + params) > 0);
    file.close();

    web::PlanCache cache(folder);
    const QDateTime before(QDate(2026, 12, 14), QTime(7, 59, 0)); // a Monday
    std::atomic<int> sizes{0};
    together([&] { sizes += int(cache.next(before).size()); });
    QCOMPARE(cache.plans(), 1);
    QCOMPARE(sizes.load(), kRequests * web::PlanCache::kCount);
    QCOMPARE(cache.next(before).first().at, QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0)));

    // Within the first bell's second the plan still holds (the planner would make it again).
    const QDateTime during(QDate(2026, 12, 14), QTime(8, 0, 0, 500));
    together([&] { cache.next(during); });
    QCOMPARE(cache.plans(), 1);
    QCOMPARE(cache.next(during).first().at, QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0)));

    // Its second is over: the plan is out of date for every request, and made once.
    const QDateTime after(QDate(2026, 12, 14), QTime(8, 0, 1, 200));
    together([&] { cache.next(after); });
    QCOMPARE(cache.plans(), 2);
    QCOMPARE(cache.next(after).first().at, QDateTime(QDate(2026, 12, 14), QTime(8, 0, 1)));
}

// The today page plans by the calendar as the ringer rings, and a day set in the calendar after
// a plan was kept shows at the next request.
void TestWebSharedReads::nextBellsFollowTheCalendar()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ProgramFolder folder(dir.path());
    QFile file(folder.timeMusicList());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("[Time]\r\n8:00:00=1,0,1\r\n[TimeParams]\r\n8:00:00=1,1,1,0,,\r\n") > 0);
    file.close();

    web::PlanCache cache(folder);
    const QDateTime now(QDate(2026, 12, 14), QTime(7, 0, 0)); // a Monday
    QCOMPARE(cache.next(now).first().at, QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0)));

    calendar::CalendarFile cal(folder.calendar());
    QVERIFY(cal.setDays(QDate(2026, 12, 14), QDate(2026, 12, 14),
                        calendar::DaySetting{calendar::DaySetting::Kind::Off, 0, {}, QStringLiteral("运动会")}));
    QCOMPARE(cache.next(now).first().at, QDateTime(QDate(2026, 12, 15), QTime(8, 0, 0)));
    QCOMPARE(cache.plans(), 2);
}

QTEST_GUILESS_MAIN(TestWebSharedReads)
#include "tst_web_shared_reads.moc"
