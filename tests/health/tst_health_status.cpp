// lingquanctl status's verdict for each state, its metrics read back by a parser of the text
// exposition format, today's bells from the journal, and the ringer seen from its lock.
#include "health/core/Status.h"
#include "health/core/StatusProbe.h"
#include "storage/ini/IniStore.h"
#include "system/core/InstanceGuard.h"
#include "tests/support/Exposition.h"
#include "tests/support/FakeHealthSources.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;
using namespace lq::health;
using lq::test::Exposition;

namespace {

// Fixed moment shared by every hand-built input, so the next bell, the last bell and the pause end
// fall on the same day and the texts and timestamps expected below stay stable.
const QDateTime kNow(QDate(2024, 5, 6), QTime(10, 0));

// Everything fine: a ringer, a bell on time, a synchronised clock, a loud output.
StatusInput healthy()
{
    // Builds the baseline that evaluateStatus judges as level 0 with no reasons; each row of
    // levelForEachState_data copies it and changes one field, so any reason the row yields comes
    // from that change alone.
    StatusInput in;
    in.now = kNow;
    // The pid 4242 and the holder name reappear in the ringer line that linesSayEachSubject
    // expects.
    in.ringer = RingerInfo{true, 4242, QStringLiteral("lingquan")};
    in.nextBell = QDateTime(QDate(2024, 5, 6), QTime(10, 45));
    // The key is printed after the date-time in the next bell line, which is why that line reads
    // "10:45:00 10:45:00".
    in.nextKey = QStringLiteral("10:45:00");
    BellDay day;
    journal::Record start;
    start.when = QDateTime(QDate(2024, 5, 6), QTime(9, 45));
    start.event = journal::event::kStart;
    start.key = QStringLiteral("9:45:00");
    // 12 ms does not count as late, since healthy() gives no late reason; the metrics export it in
    // seconds as 0.012.
    start.lateMs = 12;
    day.lastStart = start;
    in.today = day;
    // The second field, 4000, comes out as "error 0.004 s" in the clock line and as 0.004 in
    // lingquan_clock_offset_seconds, so it is read in microseconds.
    in.clock.kernel = KernelClock{true, 4000, 50000};
    // One sink, also the default, unmuted at 80 %: the sound line shows "volume 80 %" and
    // lingquan_output_volume_ratio reads 0.8.
    in.sound = test::soundWith(QStringLiteral("speakers"), {{QStringLiteral("speakers"), QStringLiteral("Speakers"), false, 80}});
    return in;
}

// Builds a Snapcast output whose server answered and has its stream; clients is the total the
// server knows, and the size of connected is the count the line and the metric report.
SnapcastState snapcastWith(const QString& output, int clients, QStringList connected)
{
    SnapcastState s;
    s.output = output;
    s.server = true;
    s.stream = true;
    s.clients = clients;
    s.connected = std::move(connected);
    return s;
}

// Two Snapcast outputs on one server, told apart only by the stream name; the whole address is the
// label used in lines, reasons and metrics.
const QString kBells = QStringLiteral("snapcast:10.0.0.5:1705/bells");
const QString kYard = QStringLiteral("snapcast:10.0.0.5:1705/yard");

} // namespace

// Lets QTest::addColumn<StatusInput> carry a whole input in each data row.
Q_DECLARE_METATYPE(lq::health::StatusInput)

class TestHealthStatus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void levelForEachState_data();
    void levelForEachState();
    void linesSayEachSubject();
    void metricsParseAndCarryTheValues();
    void metricsLeaveOutWhatIsUnknown();
    void bellDayFromTheJournal();
    void ringerFromItsLock();
    void snapcastLinesAndMetrics();
    void snapcastOutputsFromTheZones();
    void soundReadAfterABellAboutToStart_data();
    void soundReadAfterABellAboutToStart();
    void parserRejectsBrokenText_data();
    void parserRejectsBrokenText();
};

void TestHealthStatus::levelForEachState_data()
{
    QTest::addColumn<StatusInput>("input");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("reason");

    // Level 0 is OK (the headline then reads "LINGQUAN OK"), 1 a warning, 2 critical, 3 unknown;
    // an empty expected reason means the report must carry none.
    QTest::newRow("all fine") << healthy() << 0 << "";
    StatusInput in = healthy();
    in.clock.kernel->synchronised = false;
    QTest::newRow("clock unsynchronised") << in << 1 << "clock unsynchronised";
    in = healthy();
    in.clock.offsetSeconds = 2.5;
    // The offset is printed with three decimals, so 2.5 becomes "2.500 s".
    QTest::newRow("clock off by 2.5 s") << in << 1 << "clock off by 2.500 s";
    in = healthy();
    in.sound->sinks[0].muted = true;
    QTest::newRow("muted") << in << 1 << "muted";
    in = healthy();
    in.sound->sinks[0].volumePercent = 5;
    // 5 % counts as too quiet, where healthy()'s 80 % does not.
    QTest::newRow("volume 5 %") << in << 1 << "volume 5 %";
    in = healthy();
    in.today->late = 1;
    // Counts are printed with "(s)" whatever their value: 1 gives "1 late bell(s) today".
    QTest::newRow("a late bell today") << in << 1 << "1 late bell(s) today";
    in = healthy();
    in.ringer->running = false;
    QTest::newRow("no ringer") << in << 2 << "no ringer running";
    in = healthy();
    in.today->failed = 2;
    QTest::newRow("failed bells today") << in << 2 << "2 failed bell(s) today";
    in = healthy();
    // An empty SoundState, unlike an empty optional, is a known state with no server, so it is
    // critical and not unknown.
    in.sound = SoundState{};
    QTest::newRow("no sound server") << in << 2 << "no sound server";
    in = healthy();
    // Resetting the optional means the ringer could not be probed at all: level 3, whereas a known
    // stopped ringer gives 2.
    in.ringer.reset();
    QTest::newRow("ringer unknown") << in << 3 << "ringer state unknown";
    in = healthy();
    in.today.reset();
    QTest::newRow("journal unreadable") << in << 3 << "journal unreadable";
    // Something worse known beats not knowing.
    in = healthy();
    in.today.reset();
    in.ringer->running = false;
    // The level is not the numeric maximum of the findings: 2 wins over 3 here, so not knowing
    // ranks below a known critical fault.
    QTest::newRow("critical beats unknown") << in << 2 << "no ringer running";
    // And a warning does not hide a critical state.
    in = healthy();
    in.sound->sinks[0].muted = true;
    in.today->failed = 1;
    // The expected reason is the warning's, which checks that reasons lists every finding and not
    // only the worst.
    QTest::newRow("critical beats warning") << in << 2 << "muted";
    in = healthy();
    // A pause with an end time leaves the level at 0 and adds no reason.
    in.pause = PauseState{true, QDateTime(QDate(2024, 5, 6), QTime(12, 0))};
    QTest::newRow("paused is no fault") << in << 0 << "";
    in = healthy();
    in.snapcast = {snapcastWith(kBells, 2, {QStringLiteral("hall")})};
    QTest::newRow("snapcast with a client") << in << 0 << "";
    in = healthy();
    // The bells output has 2 clients but none connected, so it warns even though the yard output
    // has one; each output is judged on its own.
    in.snapcast = {snapcastWith(kBells, 2, {}), snapcastWith(kYard, 1, {QStringLiteral("yard")})};
    QTest::newRow("snapcast without a client") << in << 1 << kBells + QStringLiteral(" no client connected");
    in = healthy();
    // The fourth field holds the error text ("refused"); an unreachable Snapcast server is only a
    // warning.
    in.snapcast = {SnapcastState{kBells, false, false, QStringLiteral("refused"), 0, {}}};
    QTest::newRow("snapcast server unreachable") << in << 1 << kBells + QStringLiteral(" unreachable");
    in = healthy();
    // The server answered but has no stream for this output, which gets a reason of its own.
    in.snapcast = {SnapcastState{kBells, true, false, QStringLiteral("no stream bells"), 0, {}}};
    QTest::newRow("snapcast stream missing") << in << 1 << kBells + QStringLiteral(" has no stream");
    // The alarm silences every bell: whoever watches must be told first.
    in = healthy();
    in.alarm.running = true;
    // The alarm began ten minutes before now; the reason prints that start as "yyyy-MM-dd
    // H:mm:ss", rebuilt here with the same format.
    in.alarm.since = in.now.addSecs(-600);
    const QString since = in.alarm.since.toString("yyyy-MM-dd H:mm:ss");
    QTest::newRow("the alarm rings") << in << 2 << "alarm ringing since " + since;
    // The same running alarm, but its until lies a minute in the past, so it counts as over: level
    // 0 and no reason, though running is still true.
    in.alarm.until = in.now.addSecs(-60);
    QTest::newRow("an alarm whose length has passed") << in << 0 << "";
    in = healthy();
    // Any non-empty alarmError gives the fixed warning "alarm file unreadable"; the expected
    // reason does not include the error's text.
    in.alarmError = QStringLiteral("紧急铃状态文件无法识别（Running=yes）：/x/Alarm.ini");
    QTest::newRow("an alarm file that cannot be read") << in << 1 << "alarm file unreadable";
}

void TestHealthStatus::levelForEachState()
{
    QFETCH(StatusInput, input);
    QFETCH(int, level);
    QFETCH(QString, reason);
    // Each row is checked three ways: the level, the reasons and the same level read back from the
    // metrics text.
    const StatusReport r = evaluateStatus(input);
    QCOMPARE(int(r.level), level);
    if (reason.isEmpty())
        QVERIFY(r.reasons.isEmpty());
    else
        QVERIFY2(r.reasons.contains(reason), qPrintable(r.reasons.join(u'|')));
    // The headline is "LINGQUAN", the level's name and " - ", then the summary.
    QVERIFY(r.lines.first().startsWith(QStringLiteral("LINGQUAN ") + levelName(r.level) + QStringLiteral(" - ")));
    const Exposition e = Exposition::parse(metricsText(input, r));
    QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
    // The -1 default makes a missing lingquan_status sample fail the compare rather than read as
    // 0.
    QCOMPARE(e.samples.value("lingquan_status", -1), double(level));
}

void TestHealthStatus::linesSayEachSubject()
{
    StatusInput in = healthy();
    // Adds a pause so every subject line, the pause's included, is compared in full.
    in.pause = PauseState{true, QDateTime(QDate(2024, 5, 6), QTime(12, 0))};
    const StatusReport r = evaluateStatus(in);
    // One line per subject in fixed order; the last bell line shows the key as stored ("9:45:00")
    // after the zero-padded date-time.
    QCOMPARE(r.lines, (QStringList{
                          "LINGQUAN OK - bells ready",
                          "ringer: running, pid 4242 (lingquan)",
                          "next bell: 2024-05-06 10:45:00 10:45:00",
                          "last bell: 2024-05-06 09:45:00 9:45:00, 12 ms late",
                          "failures today: 0 failed, 0 late",
                          "clock: synchronised, error 0.004 s",
                          "sound: speakers, volume 80 %",
                          "paused: until 2024-05-06 12:00:00",
                          "alarm: no",
                      }));
}

void TestHealthStatus::metricsParseAndCarryTheValues()
{
    StatusInput in = healthy();
    in.sound->sinks[0].muted = true;
    in.today->failed = 3;
    in.today->late = 1;
    // A pause with no end time still sets lingquan_paused to 1.
    in.pause = PauseState{true, {}};
    const StatusReport r = evaluateStatus(in);
    const Exposition e = Exposition::parse(metricsText(in, r));
    QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
    // Every sample must be a lingquan_ gauge with HELP text, so a metric written without its TYPE
    // or HELP line fails here.
    for (auto it = e.samples.cbegin(); it != e.samples.cend(); ++it) {
        QVERIFY2(it.key().startsWith(u"lingquan_"), qPrintable(it.key()));
        QCOMPARE(e.types.value(it.key()), QStringLiteral("gauge"));
        QVERIFY(!e.helps.value(it.key()).isEmpty());
    }
    // Level 2 comes from the failed bells, with the mute and the late bell only warning.
    QCOMPARE(e.samples.value("lingquan_status"), 2.0);
    QCOMPARE(e.samples.value("lingquan_ringer_running"), 1.0);
    QCOMPARE(e.samples.value("lingquan_next_bell_timestamp_seconds"), double(in.nextBell->toSecsSinceEpoch()));
    QCOMPARE(e.samples.value("lingquan_last_bell_late_seconds"), 0.012);
    QCOMPARE(e.samples.value("lingquan_failed_bells_today"), 3.0);
    QCOMPARE(e.samples.value("lingquan_late_bells_today"), 1.0);
    QCOMPARE(e.samples.value("lingquan_clock_synchronised"), 1.0);
    QCOMPARE(e.samples.value("lingquan_clock_offset_seconds"), 0.004);
    QCOMPARE(e.samples.value("lingquan_sound_server_up"), 1.0);
    QCOMPARE(e.samples.value("lingquan_output_muted"), 1.0);
    // The volume percent, 80, is divided by 100.
    QCOMPARE(e.samples.value("lingquan_output_volume_ratio"), 0.8);
    QCOMPARE(e.samples.value("lingquan_paused"), 1.0);
    // lingquan_alarm is written as 0 when no alarm runs; the -1 default would expose its absence.
    QCOMPARE(e.samples.value("lingquan_alarm", -1), 0.0);
}

void TestHealthStatus::metricsLeaveOutWhatIsUnknown()
{
    // Only now is set, so every optional probe result is empty.
    StatusInput in;
    in.now = kNow;
    const StatusReport r = evaluateStatus(in);
    QCOMPARE(int(r.level), 3);
    const Exposition e = Exposition::parse(metricsText(in, r));
    QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
    // Only the metrics that need no probe remain; ringer, clock, sound and bell gauges are left
    // out rather than written as 0.
    QCOMPARE(e.samples.keys(), (QStringList{"lingquan_alarm", "lingquan_paused", "lingquan_status"}));
}

void TestHealthStatus::bellDayFromTheJournal()
{
    // Builds a journal record whose key is its time in H:mm:ss, so the 09:00 start gets the key
    // "9:00:00".
    const auto rec = [](const QString& when, const QString& ev, std::optional<qint64> late, const QString& note = {}) {
        journal::Record r;
        r.when = QDateTime::fromString(when, Qt::ISODate);
        r.event = ev;
        r.key = r.when.time().toString(QStringLiteral("H:mm:ss"));
        r.lateMs = late;
        r.note = note;
        return r;
    };
    const QList<journal::Record> all{
        rec("2024-05-05T16:00:00", journal::event::kFailed, {}),           // yesterday
        rec("2024-05-05T16:10:00", journal::event::kStart, 3000),         // yesterday, late
        rec("2024-05-06T08:00:00", journal::event::kStart, 1500),         // late
        rec("2024-05-06T08:00:00", journal::event::kEnd, {}),
        rec("2024-05-06T08:30:00", journal::event::kFailed, {}, "cannot open"),
        rec("2024-05-06T08:40:00", journal::event::kFailed, {}, "test: empty folder"), // as written before
        rec("2024-05-06T08:41:00", journal::event::kTestFailed, {}, "file missing: /gone.wav"),
        rec("2024-05-06T08:42:00", journal::event::kTestFailed, {}, "empty folder"),
        rec("2024-05-06T08:45:00", journal::event::kTestStart, 5000),
        rec("2024-05-06T09:00:00", journal::event::kStart, 11),
    };
    // For the day asked, the two records of the day before are skipped; the 1500 ms start is late
    // and the 11 ms one is not; only the "cannot open" failure counts, not the one noted "test:
    // ..." nor the test events; and lastStart is the 09:00 start, the test start being ignored.
    const BellDay d = bellDay(all, QDate(2024, 5, 6));
    QCOMPARE(d.late, 1);
    QCOMPARE(d.failed, 1);
    QVERIFY(d.lastStart);
    QCOMPARE(d.lastStart->key, QStringLiteral("9:00:00"));
    QCOMPARE(d.lastStart->lateMs, std::optional<qint64>(11));
}

void TestHealthStatus::ringerFromItsLock()
{
    // A fresh directory, so no lock left by an earlier run can interfere.
    QTemporaryDir dir;
    // The guard's name plus ".lock", the file the guard below holds and probeRinger reads.
    const QString lock = dir.filePath("CHIMELMP3play.lock");
    // Nobody ever held it.
    auto info = probeRinger(lock);
    QVERIFY(info && !info->running);

    // Held by a live process with its record: a child of ours, holding the real guard.
    {
        // The guard writes this process's pid and application name into the lock, which the probe
        // reads back.
        LockFileInstanceGuard guard(QStringLiteral("CHIMELMP3play"), dir.path());
        QVERIFY(guard.tryAcquire());
        info = probeRinger(lock);
        QVERIFY(info && info->running);
        QCOMPARE(info->pid, QCoreApplication::applicationPid());
        QCOMPARE(info->holder, QCoreApplication::applicationName());
        // Looking did not take it: another guard is still refused.
        LockFileInstanceGuard other(QStringLiteral("CHIMELMP3play"), dir.path());
        // Probing must neither take nor break the lock: a second guard with the same name still
        // fails while the first is held.
        QVERIFY(!other.tryAcquire());
    }

    // Left behind by a holder that was killed: its process is gone.
    QProcess gone;
    // Starting and reaping "true" yields a pid whose process has exited.
    gone.start(QStringLiteral("true"));
    QVERIFY(gone.waitForStarted(5000));
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished(5000));
    QFile f(lock);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The record is the pid, the holder's name and the host, one per line; with that pid's process
    // gone the probe reports not running although the file exists.
    f.write(QByteArray::number(deadPid) + "\nlingquan\nhost\n");
    f.close();
    info = probeRinger(lock);
    QVERIFY(info && !info->running);
}

void TestHealthStatus::snapcastLinesAndMetrics()
{
    StatusInput in = healthy();
    // One output answering with 2 of its 3 clients connected, and one unreachable with an error
    // text.
    in.snapcast = {snapcastWith(kBells, 3, {QStringLiteral("hall"), QStringLiteral("canteen")}),
                   SnapcastState{kYard, false, false, QStringLiteral("无法连接（Connection refused）"), 0, {}}};
    const StatusReport r = evaluateStatus(in);
    // The connected count comes first, then the server's total, then the names in order.
    QVERIFY(r.lines.contains(QStringLiteral("snapcast: %1 2 of 3 clients connected (hall, canteen)").arg(kBells)));
    // The unreachable line carries the error text in parentheses.
    QVERIFY(r.lines.contains(QStringLiteral("snapcast: %1 unreachable (无法连接（Connection refused）)").arg(kYard)));
    const Exposition e = Exposition::parse(metricsText(in, r));
    QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
    QCOMPARE(e.types.value("lingquan_snapcast_clients_connected"), QStringLiteral("gauge"));
    // Snapcast samples carry the output as a label, one per output; server_up is written for both
    // outputs, as 1 and 0.
    QCOMPARE(e.samples.value(QStringLiteral("lingquan_snapcast_server_up{output=\"%1\"}").arg(kBells), -1), 1.0);
    QCOMPARE(e.samples.value(QStringLiteral("lingquan_snapcast_server_up{output=\"%1\"}").arg(kYard), -1), 0.0);
    QCOMPARE(e.samples.value(QStringLiteral("lingquan_snapcast_clients_connected{output=\"%1\"}").arg(kBells), -1), 2.0);
    // Nobody knows how many are connected to a server that did not answer: left out, not 0.
    QVERIFY(!e.samples.contains(QStringLiteral("lingquan_snapcast_clients_connected{output=\"%1\"}").arg(kYard)));
    // No Snapcast output: no Snapcast metric at all.
    const StatusInput plain = healthy();
    // With no Snapcast output in the input, the text holds no snapcast sample, HELP or TYPE line.
    const QString text = metricsText(plain, evaluateStatus(plain));
    QVERIFY(!text.contains(QStringLiteral("snapcast")));
}

void TestHealthStatus::snapcastOutputsFromTheZones()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("Config.ini"));
    // The file does not exist yet, which yields no outputs rather than an error.
    QCOMPARE(snapcastOutputs(config), QStringList());
    // Zones named in Chinese, stored in code page 936; one output in two zones.
    QVERIFY(ini::writeString(config, kZonesSection, QStringLiteral("教学楼"), QStringLiteral("lqhall, ") + kBells));
    QVERIFY(ini::writeString(config, kZonesSection, QStringLiteral("操场"), kYard + u',' + kBells));
    // A Snapcast address outside the zones section is not a zone's output and must be ignored.
    QVERIFY(ini::writeString(config, QStringLiteral("Output"), QStringLiteral("Sink"), QStringLiteral("snapcast:x:1/y")));
    // Only Snapcast addresses from the zones, each once: the plain sink lqhall is dropped and
    // kBells, in both zones, appears once.
    QCOMPARE(snapcastOutputs(config), (QStringList{kBells, kYard}));
}

void TestHealthStatus::soundReadAfterABellAboutToStart_data()
{
    QTest::addColumn<QTime>("asked");
    QTest::addColumn<int>("waited"); // -1: no wait
    // The bell written below rings at 8:00:00; a minute before it, no wait happens.
    QTest::newRow("a minute before") << QTime(7, 59, 0) << -1;
    // One second before, the wait is the time left plus kStatusQuietAfterMs: 1000 +
    // kStatusQuietAfterMs.
    QTest::newRow("a second before") << QTime(7, 59, 59) << 1000 + kStatusQuietAfterMs;
    // With 100 ms left the wait is 100 + kStatusQuietAfterMs.
    QTest::newRow("just before") << QTime(7, 59, 59, 900) << 100 + kStatusQuietAfterMs;
    // Once the bell time has passed there is nothing to wait for.
    QTest::newRow("just after") << QTime(8, 0, 0, 100) << -1;
}

void TestHealthStatus::soundReadAfterABellAboutToStart()
{
    QFETCH(QTime, asked);
    QFETCH(int, waited);
    QTemporaryDir dir;
    const ProgramFolder folder(dir.path());
    // A single 8:00:00 bell in the time list, which gatherStatus must find as the next bell.
    QVERIFY(ini::writeString(folder.timeMusicList(), QStringLiteral("Time"), QStringLiteral("8:00:00"),
                             QStringLiteral("1,0,1")));
    QVERIFY(ini::writeString(folder.timeMusicList(), QStringLiteral("TimeParams"), QStringLiteral("8:00:00"),
                             QStringLiteral("1,1,1,0,,")));
    test::FakeSoundSource sound;
    QList<int> waits;
    int readsWhenWaited = -1;
    StatusSources sources;
    // A lock path that does not exist, so the ringer probe finds no holder.
    sources.lockFilePath = dir.filePath(QStringLiteral("none.lock"));
    sources.sound = &sound;
    // The wait is recorded instead of slept, together with how many sound reads had happened by
    // then.
    sources.wait = [&](int ms) {
        waits << ms;
        readsWhenWaited = sound.reads.load();
    };
    const StatusInput in = gatherStatus(folder, QDateTime(QDate(2026, 12, 14), asked), sources);
    // The sound is read exactly once, whether or not a wait came first.
    QCOMPARE(sound.reads.load(), 1);
    QCOMPARE(waits, waited < 0 ? QList<int>{} : QList<int>{waited});
    if (waited >= 0)
        QCOMPARE(readsWhenWaited, 0); // the wait came before the read
    QVERIFY(in.nextBell.has_value());
}

void TestHealthStatus::parserRejectsBrokenText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("no type") << "# HELP lingquan_x x\nlingquan_x 1\n";
    QTest::newRow("not a number") << "# HELP lingquan_x x\n# TYPE lingquan_x gauge\nlingquan_x one\n";
    QTest::newRow("bad name") << "# HELP lingquan-x x\n# TYPE lingquan-x gauge\nlingquan-x 1\n";
    QTest::newRow("no final newline") << "# HELP lingquan_x x\n# TYPE lingquan_x gauge\nlingquan_x 1";
    // Metric a gets a second HELP after b's group, which must be rejected because a metric's lines
    // must stay together.
    QTest::newRow("group twice") << "# HELP a a\n# TYPE a gauge\na 1\n# HELP b b\n# TYPE b gauge\nb 1\n# HELP a a\n";
    QTest::newRow("label unclosed") << "# HELP a a\n# TYPE a gauge\na{output=\"x} 1\n";
    QTest::newRow("label not quoted") << "# HELP a a\n# TYPE a gauge\na{output=x} 1\n";
    // Two samples with the same name and the same labels.
    QTest::newRow("same labels twice") << "# HELP a a\n# TYPE a gauge\na{output=\"x\"} 1\na{output=\"x\"} 2\n";
}

void TestHealthStatus::parserRejectsBrokenText()
{
    // The parser that checks the metrics must itself catch broken text.
    QFETCH(QString, text);
    QVERIFY(!Exposition::parse(text).error.isEmpty());
}

QTEST_GUILESS_MAIN(TestHealthStatus)
#include "tst_health_status.moc"
