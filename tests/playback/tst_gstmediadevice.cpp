#include "platform/core/Clock.h"
#include "playback/core/Player.h"
#include "playback/gst/GstMediaDevice.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>

using lq::GstMediaDevice;
using lq::test::FakeClock;
using lq::test::fileBytes;
using Mode = lq::MediaDevice::Mode;

namespace {

// Generous bounds for a shared machine; each only bounds a wait, the checks are separate.
constexpr int kWaitMs = 8000;
// 44100 Hz, 2 channels, 16 bits: what the device renders and what the tones are made as.
constexpr int kBytesPerMs = 44100 * 4 / 1000;

// The device's sound, as raw samples in a file, played in real time.
QString fileSink(const QString& path)
{
    return QStringLiteral("filesink location=\"%1\" sync=true").arg(path);
}

// The samples from the first one that is not silence on: a track started ahead of its moment
// is preceded by silence in the output.
QByteArray fromFirstSound(const QByteArray& samples)
{
    qsizetype i = 0;
    while (i < samples.size() && samples.at(i) == 0)
        ++i;
    return samples.mid(i - i % 4);
}

// Counts the listener's calls and notes the wall time of the last.
struct Listener
{
    int calls = 0;
    QDateTime last;
    explicit Listener(GstMediaDevice& device)
    {
        device.setModeListener([this] {
            ++calls;
            last = QDateTime::currentDateTime();
        });
    }
};

bool waitFor(const std::function<bool()>& done, int ms = kWaitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

} // namespace

class TestGstMediaDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsTheWholeFileAndTellsItsEnd_data();
    void playsTheWholeFileAndTellsItsEnd();
    void preparedTrackStartsAtItsMomentOnce();
    void clockSetBackKeepsItReadyUntilItsMoment();
    void clockSetBackAfterItsOwnStartKeepsItPlaying();
    void withdrawnTrackNeverStarts();
    void clockSetForwardLeavesTheStartToTheCaller_data();
    void clockSetForwardLeavesTheStartToTheCaller();
    void unplayableFileFailsWithoutBlocking_data();
    void unplayableFileFailsWithoutBlocking();
    void closeStopsTheSoundAtOnce();
    void fadeOutLetsTheSoundDieAwayAndFreesTheDevice();
    void playerMovesOnPastARefusedTrack();
    void nextTrackOfAPassFollowsWithoutAGap();
    void preparedTrackIsHeardAtItsMomentWhateverTheLead_data();
    void preparedTrackIsHeardAtItsMomentWhateverTheLead();
    void clockSetBackDuringTheLeadWithdrawsTheTrack();
    void aTrackWhoseSoundRunsDryIsTold_data();
    void aTrackWhoseSoundRunsDryIsTold();

private:
    QString tone(const QString& name, double seconds, int hz = 440);
    QByteArray reference(const QString& path);
    QString outFile() { return m_dir.filePath(QStringLiteral("out%1.raw").arg(++m_outs)); }

    QTemporaryDir m_dir;
    QString m_sox;
    int m_outs = 0;
};

void TestGstMediaDevice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    gst_init(nullptr, nullptr);
    m_sox = QStandardPaths::findExecutable("sox");
    if (m_sox.isEmpty())
        QSKIP("sox is not installed (Debian packages sox and libsox-fmt-mp3): cannot make test tones");
    if (tone("probe.mp3", 0.2).isEmpty())
        QSKIP("sox cannot write .mp3 (Debian package libsox-fmt-mp3 missing)");
}

QString TestGstMediaDevice::tone(const QString& name, double seconds, int hz)
{
    const QString path = m_dir.filePath(name);
    if (QFileInfo::exists(path))
        return path;
    QProcess sox;
    // A sine that starts at full strength: its first milliseconds are easy to tell from silence.
    sox.start(m_sox, {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds), "sine",
                      QString::number(hz), "vol", "0.5"});
    if (!sox.waitForFinished(20000) || sox.exitCode() != 0 || QFileInfo(path).size() == 0)
        return {};
    return path;
}

// The file decoded straight to raw samples, without the device: what it must render.
QByteArray TestGstMediaDevice::reference(const QString& path)
{
    const QString out = outFile();
    const QString description =
        QStringLiteral("filesrc location=\"%1\" ! decodebin ! audioconvert ! audioresample ! "
                       "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2 ! "
                       "filesink location=\"%2\"")
            .arg(path, out);
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    if (!pipeline)
        return {};
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? fileBytes(out) : QByteArray();
}

void TestGstMediaDevice::playsTheWholeFileAndTellsItsEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("wav") << "whole.wav";
    QTest::newRow("mp3") << "whole.mp3";
}

void TestGstMediaDevice::playsTheWholeFileAndTellsItsEnd()
{
    QFETCH(QString, name);
    const QString path = tone(name, 0.6);
    QVERIFY(!path.isEmpty());
    const QByteArray expected = reference(path);
    QVERIFY(expected.size() > 500 * kBytesPerMs);

    lq::SystemClock clock;
    const QString out = outFile();
    GstMediaDevice device(clock, fileSink(out));
    Listener listener(device);
    QCOMPARE(device.open(path), QString());
    device.play();
    QCOMPARE(device.mode(), Mode::Playing);
    QVERIFY(waitFor([&] { return device.mode() != Mode::Playing; }));
    QCOMPARE(device.mode(), Mode::Stopped);
    QCOMPARE(listener.calls, 1);
    // Its pipelines (and the sound server's stream) go at its end, not at the next open().
    QVERIFY(waitFor([&] { return device.tracksHeld() == 0 && device.tearingDown() == 0; }));
    QCOMPARE(device.mode(), Mode::Stopped);

    // Every sample, the first 50 ms included, in order.
    const QByteArray rendered = fileBytes(out);
    QCOMPARE(rendered.size(), expected.size());
    QVERIFY(rendered.left(50 * kBytesPerMs) == expected.left(50 * kBytesPerMs));
    QVERIFY(rendered == expected);
    if (name.endsWith(".wav")) // a .wav holds exactly these samples after its header
        QVERIFY(fileBytes(path).endsWith(rendered));

    // The end is told when the last sample was played, not a poll later.
    const QDateTime first = device.firstSampleTime();
    QVERIFY(first.isValid());
    const qint64 length = expected.size() / kBytesPerMs;
    const qint64 endNotice = first.msecsTo(listener.last);
    QVERIFY2(qAbs(endNotice - length) <= 50,
             qPrintable(QStringLiteral("end told %1 ms after the first sample, length %2 ms").arg(endNotice).arg(length)));
}

void TestGstMediaDevice::preparedTrackStartsAtItsMomentOnce()
{
    const QString path = tone("prepared.wav", 0.4);
    QVERIFY(!path.isEmpty());
    const QByteArray expected = reference(path);
    lq::SystemClock clock;
    const QString out = outFile();
    GstMediaDevice device(clock, fileSink(out));
    Listener listener(device);

    // A moment on a whole second, more than half a second away.
    QDateTime now = clock.now();
    QDateTime due = now.addMSecs(1000 - now.time().msec()).addSecs(now.time().msec() > 400 ? 1 : 0);
    device.prepare(path, int(now.msecsTo(due)));
    QCOMPARE(device.preparedPath(), path);

    // Nothing is heard before the moment (what the output got so far is silence).
    QVERIFY(waitFor([&] { return clock.now().msecsTo(due) < 60; }, 3000));
    QVERIFY(fromFirstSound(fileBytes(out)).isEmpty());

    // The tick that takes it over comes late, as a busy one does; the track started without it.
    QVERIFY(waitFor([&] { return clock.now() >= due.addMSecs(80); }, 3000));
    QCOMPARE(device.open(path), QString());
    device.play();
    QCOMPARE(device.mode(), Mode::Playing);
    QVERIFY(device.preparedPath().isEmpty());
    const QDateTime first = device.firstSampleTime();
    QVERIFY(first.isValid());
    QVERIFY2(first >= due && first.msecsTo(due) > -30,
             qPrintable(first.toString("HH:mm:ss.zzz") + " for " + due.toString("HH:mm:ss.zzz")));

    QVERIFY(waitFor([&] { return device.mode() == Mode::Stopped; }));
    // Heard once, whole: taking it over did not start it again.
    QVERIFY(fromFirstSound(fileBytes(out)) == fromFirstSound(expected));
    QCOMPARE(device.firstSampleTime(), first);
}

void TestGstMediaDevice::clockSetBackKeepsItReadyUntilItsMoment()
{
    const QString path = tone("back.wav", 0.3);
    QVERIFY(!path.isEmpty());
    const QByteArray expected = reference(path);
    const QDateTime due(QDate(2024, 5, 6), QTime(8, 0, 0));
    FakeClock clock(due.addMSecs(-1000));
    const QString out = outFile();
    GstMediaDevice device(clock, fileSink(out));
    device.prepare(path, 1000);

    // Before the moment (and before the device's lead: the case inside it has a test of its
    // own) the clock goes back an hour: nothing may start, now or later.
    clock.set(due.addMSecs(-GstMediaDevice::kLeadMs - 40));
    QTest::qWait(150);
    clock.set(due.addSecs(-3600));
    QTest::qWait(400);
    QCOMPARE(QFileInfo(out).size(), 0);
    QCOMPARE(device.preparedPath(), path);
    // The announcement comes again a second ahead: the same moment, nothing new.
    clock.set(due.addMSecs(-1000));
    device.prepare(path, 1000);
    QTest::qWait(200);
    QCOMPARE(QFileInfo(out).size(), 0);

    // The moment comes round: it starts, and the tick's open takes it over.
    clock.set(due);
    QVERIFY(waitFor([&] { return QFileInfo(out).size() > 0; }, 3000));
    clock.set(due.addMSecs(20));
    QCOMPARE(device.open(path), QString());
    device.play();
    QVERIFY(waitFor([&] { return device.mode() == Mode::Stopped; }));
    // Once: exactly the file's samples, not twice.
    QCOMPARE(fileBytes(out).size(), expected.size());
}

// The device started the track at its moment, and the clock goes back before the caller's tick
// claims it: the bell sounds on and is claimed when the moment comes round, neither cut off
// after the claim wait nor started a second time.
void TestGstMediaDevice::clockSetBackAfterItsOwnStartKeepsItPlaying()
{
    const QString path = tone("backafter.wav", 4);
    QVERIFY(!path.isEmpty());
    const QByteArray expected = reference(path);
    const QDateTime due(QDate(2024, 5, 6), QTime(8, 0, 0));
    FakeClock clock(due.addMSecs(-1000));
    const QString out = outFile();
    GstMediaDevice device(clock, fileSink(out));
    device.prepare(path, 1000);
    clock.set(due);
    QVERIFY(waitFor([&] { return QFileInfo(out).size() > 0; }, 3000));

    // Set back two seconds before any tick claimed it; the claim wait passes meanwhile.
    clock.set(due.addSecs(-2));
    QTest::qWait(GstMediaDevice::kClaimGraceMs + 300);
    const qint64 grown = QFileInfo(out).size();
    QTest::qWait(600); // the file sink writes in blocks of about a third of a second

    QVERIFY2(QFileInfo(out).size() > grown, "the started bell was cut off while the clock was set back");

    // The moment comes round: the tick's open takes over the sounding track.
    clock.set(due.addMSecs(5));
    QCOMPARE(device.open(path), QString());
    device.play();
    QCOMPARE(device.mode(), Mode::Playing);
    QVERIFY(waitFor([&] { return device.mode() != Mode::Playing; }));
    QCOMPARE(device.mode(), Mode::Stopped);
    // Once and whole.
    QVERIFY(fileBytes(out) == expected);
}

void TestGstMediaDevice::withdrawnTrackNeverStarts()
{
    const QString path = tone("withdrawn.wav", 0.3);
    QVERIFY(!path.isEmpty());
    const QDateTime due(QDate(2024, 5, 6), QTime(8, 0, 0));
    FakeClock clock(due.addMSecs(-1000));
    const QString out = outFile();
    GstMediaDevice device(clock, fileSink(out));
    device.prepare(path, 1000);
    QCOMPARE(device.preparedPath(), path);

    // The entry is disabled in its last second: the due check withdraws the announcement.
    clock.set(due.addMSecs(-300));
    QTest::qWait(100);
    device.prepare(QString(), -1);
    QVERIFY(device.preparedPath().isEmpty());
    clock.set(due);
    QTest::qWait(150);
    clock.set(due.addMSecs(200));
    QTest::qWait(400);
    QCOMPARE(QFileInfo(out).size(), 0);
    QCOMPARE(device.mode(), Mode::NotReady);
}

void TestGstMediaDevice::clockSetForwardLeavesTheStartToTheCaller_data()
{
    QTest::addColumn<bool>("callerStarts");
    QTest::newRow("the due check starts it") << true;
    QTest::newRow("the due check drops it") << false;
}

void TestGstMediaDevice::clockSetForwardLeavesTheStartToTheCaller()
{
    QFETCH(bool, callerStarts);
    const QString path = tone("forward.wav", 0.3);
    QVERIFY(!path.isEmpty());
    const QDateTime due(QDate(2024, 5, 6), QTime(8, 0, 0));
    FakeClock clock(due.addMSecs(-1000));
    const QString out = outFile();
    GstMediaDevice device(clock, fileSink(out));
    device.prepare(path, 1000);
    QTest::qWait(200);
    clock.set(due.addSecs(3600));
    QTest::qWait(1200);
    QCOMPARE(QFileInfo(out).size(), 0);
    if (callerStarts) {
        QCOMPARE(device.open(path), QString());
        device.play();
        QVERIFY(waitFor([&] { return device.mode() == Mode::Stopped; }));
        QCOMPARE(fileBytes(out).size(), reference(path).size());
    } else {
        QVERIFY(waitFor([&] { return device.preparedPath().isEmpty(); }, 3000));
        QVERIFY(waitFor([&] { return device.tearingDown() == 0; }));
        QCOMPARE(QFileInfo(out).size(), 0);
    }
}

void TestGstMediaDevice::unplayableFileFailsWithoutBlocking_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("prepared");
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator gen(17);
    for (char& c : noise)
        c = char(gen.bounded(256));
    const QByteArray text = QByteArray("these are not the sounds you are looking for\n").repeated(200);
    QTest::newRow("text named .mp3") << "text.mp3" << text << false;
    QTest::newRow("random bytes named .mp3") << "noise.mp3" << noise << false;
    QTest::newRow("random bytes named .wav") << "noise.wav" << noise << false;
    QTest::newRow("text named .mp3, prepared") << "text2.mp3" << text << true;
    QTest::newRow("wav header and nothing else") << "cut.wav" << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) << false;
}

void TestGstMediaDevice::unplayableFileFailsWithoutBlocking()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, prepared);
    const QString path = m_dir.filePath(name);
    QVERIFY(lq::test::writeFileBytes(path, content));

    lq::SystemClock clock;
    GstMediaDevice device(clock, QStringLiteral("fakesink sync=true"));
    Listener listener(device);
    // A timer of the test: every gap between its ticks is a time the main thread was held.
    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    ticker.start(5);
    sinceTick.start();

    if (prepared) {
        device.prepare(path, 300);
        QTest::qWait(500);
    }
    QCOMPARE(device.open(path), QString());
    device.play();
    QVERIFY(waitFor([&] { return device.mode() == Mode::Error; }));
    QVERIFY2(device.errorText().contains(path), qPrintable(device.errorText()));
    QVERIFY(waitFor([&] { return listener.calls >= 1; }));
    device.close();
    QCOMPARE(device.mode(), Mode::NotReady);
    QTest::qWait(300);
    qInfo("longest gap between the test timer's 5 ms ticks: %lld ms", longestGap);
    QVERIFY2(longestGap < 100, qPrintable(QStringLiteral("main thread held %1 ms").arg(longestGap)));
}

void TestGstMediaDevice::closeStopsTheSoundAtOnce()
{
    const QString path = tone("long.wav", 3.0);
    QVERIFY(!path.isEmpty());
    lq::SystemClock clock;
    const QString out = outFile();
    GstMediaDevice device(clock, fileSink(out));
    QVERIFY(!device.firstSampleTime().isValid());
    QCOMPARE(device.open(path), QString());
    device.play();
    QVERIFY(waitFor([&] { return QFileInfo(out).size() >= 300 * kBytesPerMs; }));
    QVERIFY(device.firstSampleTime().isValid());

    QElapsedTimer closing;
    closing.start();
    device.close();
    // Stopping and tearing down happen elsewhere: close() itself returns at once.
    QVERIFY2(closing.elapsed() < 20, qPrintable(QStringLiteral("close() took %1 ms").arg(closing.elapsed())));
    QCOMPARE(device.mode(), Mode::NotReady);
    QVERIFY(!device.firstSampleTime().isValid());
    QVERIFY(waitFor([&] { return device.tearingDown() == 0; }));
    // Nothing more was rendered after the teardown; far less than the 3 s of the file.
    const qint64 rendered = QFileInfo(out).size();
    QTest::qWait(300);
    QCOMPARE(QFileInfo(out).size(), rendered);
    QVERIFY(rendered < 2000 * kBytesPerMs);
}

void TestGstMediaDevice::fadeOutLetsTheSoundDieAwayAndFreesTheDevice()
{
    // Cut short by the alarm: no click. The tone's last loud stretch falls off over the fade
    // instead of ending at full strength, nothing is heard long after, and the device is free
    // at once while the old track dies away (torn down once silent).
    const QString path = tone("long.wav", 3.0);
    QVERIFY(!path.isEmpty());
    lq::SystemClock clock;
    const QString out = outFile();
    GstMediaDevice device(clock, fileSink(out));
    QCOMPARE(device.open(path), QString());
    device.play();
    QVERIFY(waitFor([&] { return QFileInfo(out).size() >= 300 * kBytesPerMs; }));

    const qint64 before = QFileInfo(out).size();
    device.fadeOut(30);
    QCOMPARE(device.mode(), Mode::NotReady);
    QCOMPARE(device.tracksHeld(), 1);
    QVERIFY(waitFor([&] { return device.tracksHeld() == 0 && device.tearingDown() == 0; }));
    const QByteArray raw = fileBytes(out);
    const auto* samples = reinterpret_cast<const qint16*>(raw.constData());
    const qsizetype count = raw.size() / 2;
    auto peak = [&](qsizetype from, qsizetype to) {
        int p = 0;
        for (qsizetype i = qMax<qsizetype>(0, from); i < qMin(to, count); ++i)
            p = qMax(p, std::abs(int(samples[i])));
        return p;
    };
    const int full = peak(0, 100 * kBytesPerMs / 2);
    QVERIFY(full > 10000);
    qsizetype last = count - 1;
    while (last > 0 && std::abs(int(samples[last])) < full / 16)
        --last;
    const qsizetype ms = kBytesPerMs / 2;
    // Loud until the fade, then falling: the last 5 ms before silence well under full strength.
    QVERIFY2(peak(last - 60 * ms, last - 40 * ms) > full * 9 / 10, "the fade began too early");
    QVERIFY2(peak(last - 5 * ms, last + 1) < full / 2,
             qPrintable(QStringLiteral("cut off at %1 of %2").arg(peak(last - 5 * ms, last + 1)).arg(full)));
    // Heard at most a block handed to the output and the fade after the call: the fade begins
    // after what went through to the output, and the output is fed in short blocks.
    QVERIFY2((last * 2 - before) / kBytesPerMs < 55,
             qPrintable(QStringLiteral("%1 ms after the fade began").arg((last * 2 - before) / kBytesPerMs)));
}

void TestGstMediaDevice::playerMovesOnPastARefusedTrack()
{
    const QString good = tone("after.wav", 0.3);
    const QString bad = m_dir.filePath("refused.mp3");
    QVERIFY(lq::test::writeFileBytes(bad, QByteArray("no sound here\n").repeated(100)));
    lq::SystemClock clock;
    GstMediaDevice device(clock, QStringLiteral("fakesink sync=true"));
    lq::Player player(device);
    QSignalSpy failed(&player, &lq::Player::playbackFailed);
    QSignalSpy finished(&player, &lq::Player::finished);
    QSignalSpy started(&player, &lq::Player::trackStarted);
    lq::DueEntry entry;
    entry.key = QStringLiteral("08:00:00");
    entry.tracks = {"1", "2"};
    entry.repeatCount = 2;
    QVERIFY(player.loadDueEntry(entry, lq::NameValueList({"1=" + bad, "2=" + good})));
    player.startCycle();
    QVERIFY(waitFor([&] { return finished.count() > 0; }, 15000));
    // Both passes went on to the good track; the bad one was reported once.
    QCOMPARE(started.count(), 4);
    QCOMPARE(started.at(1).at(0).toString(), good);
    QCOMPARE(started.at(3).at(0).toString(), good);
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.at(0).at(0).toString().contains(bad));
}

void TestGstMediaDevice::nextTrackOfAPassFollowsWithoutAGap()
{
    const QString a = tone("gap-a.wav", 0.5, 523);
    const QString b = tone("gap-b.mp3", 0.5, 659);
    const qint64 lengthA = reference(a).size() / kBytesPerMs;
    lq::SystemClock clock;
    GstMediaDevice device(clock, QStringLiteral("fakesink sync=true"));
    lq::Player player(device);
    QList<QDateTime> starts;
    QObject::connect(&player, &lq::Player::trackStarted, [&] { starts << QDateTime(); });
    QSignalSpy finished(&player, &lq::Player::finished);
    lq::DueEntry entry;
    entry.key = QStringLiteral("08:00:00");
    entry.tracks = {"1", "2"};
    QVERIFY(player.loadDueEntry(entry, lq::NameValueList({"1=" + a, "2=" + b})));
    player.startCycle();
    QVERIFY(waitFor([&] { return device.firstSampleTime().isValid(); }));
    const QDateTime firstA = device.firstSampleTime();
    QVERIFY(waitFor([&] { return starts.size() == 2; }));
    QVERIFY(waitFor([&] { return device.firstSampleTime().isValid(); }));
    const QDateTime firstB = device.firstSampleTime();
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    // From A's last sample to B's first: well under the poll's second.
    const qint64 gap = firstA.msecsTo(firstB) - lengthA;
    QVERIFY2(gap >= 0 && gap < 50, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
}

// A prepared track is set playing ahead of its moment and waits out the rest in silence: its
// first sample is heard at the moment, however long before it the output got going (the
// device's own lead, or less when it was announced late). Seen from outside: the output's first
// block is written when its stream starts (an unbuffered file sink in real time), and the
// silence before the tone must last from then to the moment.
void TestGstMediaDevice::preparedTrackIsHeardAtItsMomentWhateverTheLead_data()
{
    QTest::addColumn<int>("announcedMs");
    QTest::newRow("announced a second ahead: the device's own lead") << 1000;
    QTest::newRow("announced late: a shorter lead") << 120;
}

void TestGstMediaDevice::preparedTrackIsHeardAtItsMomentWhateverTheLead()
{
    QFETCH(int, announcedMs);
    const QString path = tone(QStringLiteral("lead%1.wav").arg(announcedMs), 0.3);
    QVERIFY(!path.isEmpty());
    const QByteArray expected = reference(path);
    lq::SystemClock clock;
    const QString out = outFile();
    GstMediaDevice device(clock, QStringLiteral("filesink location=\"%1\" sync=true buffer-mode=unbuffered").arg(out));
    // Built before the moment is announced, so the announcement alone decides the lead.
    device.prepare(path, 5000);
    QVERIFY(waitFor([&] { return device.tracksHeld() == 1; }));
    QTest::qWait(300);
    const QDateTime due = clock.now().addMSecs(announcedMs);
    device.prepare(path, announcedMs);

    // Watched closely: the instant the output's first block was written.
    QElapsedTimer bound;
    bound.start();
    QDateTime written;
    while (!written.isValid() && bound.elapsed() < kWaitMs) {
        QCoreApplication::processEvents();
        if (QFileInfo(out).size() > 0)
            written = QDateTime::currentDateTime();
        else
            QThread::usleep(200);
    }
    QVERIFY(written.isValid());
    QVERIFY2(written < due, qPrintable(QStringLiteral("stream started %1 ms after its moment").arg(due.msecsTo(written))));
    // The caller's tick takes it over after its moment, as the player's does.
    QVERIFY(waitFor([&] { return clock.now() > due.addMSecs(30); }));
    QCOMPARE(device.open(path), QString());
    device.play();
    QVERIFY(waitFor([&] { return device.mode() == Mode::Stopped; }));

    const QByteArray rendered = fileBytes(out);
    const QByteArray sound = fromFirstSound(rendered);
    QVERIFY(sound == fromFirstSound(expected));
    const qint64 silenceMs = (rendered.size() - sound.size()) / kBytesPerMs;
    const qint64 heardAt = written.msecsTo(due);
    // The stream was going well before the moment, so how long it took to get going does not
    // matter, and the silence filled exactly the time up to the moment.
    QVERIFY2(heardAt >= qMin(announcedMs, GstMediaDevice::kLeadMs) - 40,
             qPrintable(QStringLiteral("stream started only %1 ms before its moment").arg(heardAt)));
    QVERIFY2(qAbs(silenceMs - heardAt) <= 5,
             qPrintable(QStringLiteral("%1 ms of silence, the moment %2 ms after the stream started").arg(silenceMs).arg(heardAt)));
    QVERIFY2(qAbs(device.firstSampleTime().msecsTo(due)) <= 2,
             qPrintable(device.firstSampleTime().toString("HH:mm:ss.zzz") + " for " + due.toString("HH:mm:ss.zzz")));
}

// The clock goes back an hour while a started track waits out its lead: it is withdrawn before
// anything of it is heard, and sounds once when the moment comes round.
void TestGstMediaDevice::clockSetBackDuringTheLeadWithdrawsTheTrack()
{
    const QString path = tone("leadback.wav", 0.3);
    QVERIFY(!path.isEmpty());
    const QByteArray expected = reference(path);
    const QDateTime due(QDate(2024, 5, 6), QTime(8, 0, 0));
    FakeClock clock(due.addMSecs(-1000));
    const QString out = outFile();
    GstMediaDevice device(clock, fileSink(out));
    device.prepare(path, 1000);
    QVERIFY(waitFor([&] { return device.tracksHeld() == 1; }));
    QTest::qWait(200);
    clock.set(due.addMSecs(-GstMediaDevice::kLeadMs + 20)); // inside the lead: set playing
    QTest::qWait(5);
    clock.set(due.addSecs(-3600));
    QTest::qWait(GstMediaDevice::kLeadMs + 400);
    QVERIFY2(fromFirstSound(fileBytes(out)).isEmpty(), "heard while the clock was an hour before its moment");
    QCOMPARE(device.preparedPath(), path);

    clock.set(due);
    QVERIFY(waitFor([&] { return !fromFirstSound(fileBytes(out)).isEmpty(); }, 3000));
    clock.set(due.addMSecs(20));
    QCOMPARE(device.open(path), QString());
    device.play();
    QVERIFY(waitFor([&] { return device.mode() == Mode::Stopped; }));
    QVERIFY(fromFirstSound(fileBytes(out)) == fromFirstSound(expected));
}

void TestGstMediaDevice::aTrackWhoseSoundRunsDryIsTold_data()
{
    QTest::addColumn<QString>("sink");
    QTest::addColumn<bool>("starved");
    // Each block (10 ms) held six times as long as it lasts: the blocks after the first come
    // after their time, as when the feeding thread is held up or the decoder falls behind.
    QTest::newRow("an output held up on every block") << "identity sleep-time=60000 ! fakesink sync=true" << true;
    // Fed a fifth of a second ahead, as a sound server's buffer is: nothing comes late.
    QTest::newRow("an output fed ahead")
        << "queue max-size-time=200000000 max-size-buffers=0 max-size-bytes=0 ! fakesink sync=true" << false;
}

void TestGstMediaDevice::aTrackWhoseSoundRunsDryIsTold()
{
    QFETCH(QString, sink);
    QFETCH(bool, starved);
    const QString path = tone("dry.wav", 0.8);
    QVERIFY(!path.isEmpty());
    lq::SystemClock clock;
    GstMediaDevice device(clock, sink);
    QStringList told;
    device.setStarvedListener([&](const QString& track, qint64 lateMs, const QString& why) {
        told << QStringLiteral("%1 %2 %3").arg(QFileInfo(track).fileName()).arg(lateMs > 20).arg(why);
    });
    QCOMPARE(device.open(path), QString());
    device.play();
    QVERIFY(waitFor([&] { return device.mode() != Mode::Playing; }, 20000));
    QCOMPARE(device.mode(), Mode::Stopped);
    QTest::qWait(50); // anything still on its way from the playing thread
    QCOMPARE(told, starved ? QStringList{"dry.wav 1 not fed in time"} : QStringList{});
}

QTEST_GUILESS_MAIN(TestGstMediaDevice)
#include "tst_gstmediadevice.moc"
