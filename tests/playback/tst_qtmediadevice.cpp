#include "playback/core/Player.h"
#include "playback/qt/QtMediaDevice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

using lq::QtMediaDevice;
using Mode = lq::MediaDevice::Mode;

namespace {

// Generous bounds: the machine is shared; a one-second tone should be over well within them.
constexpr int kStartMs = 5000;
constexpr int kEndMs = 8000;
constexpr int kErrorMs = 5000;

} // namespace

class TestQtMediaDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsToTheEnd_data();
    void playsToTheEnd();
    void unplayableFileGivesItsError_data();
    void unplayableFileGivesItsError();
    void goodFileAfterBrokenOnePlays();
    void closeStopsPlaying();
    void playerPlaysAnEntryThroughTheDevice();
    void playerReportsABrokenFileOnce();
    void preparedTrackStartsAheadAndIsTakenOver();
    void unclaimedPreparationIsDropped();
    void preparationThatCannotHelpIsIgnored();
    void falseEndAtStartIsPlayedAgain();
    void soundlessFileEnds();

private:
    QString tone(const QString& name, double seconds = 1.0);
    Mode waitForModeOtherThan(QtMediaDevice& device, QList<Mode> waiting, int timeoutMs);

    QTemporaryDir m_dir;
    QString m_sox;
    // Set when the late-seek preload is in the process (tst_qtmediadevice_lateseek).
    int (*m_lateSeekCount)() = nullptr;
};

void TestQtMediaDevice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_lateSeekCount = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "lq_late_seek_count"));
    // The run meant to hold seeks back must not pass for one that does not.
    if (qEnvironmentVariableIsSet("LQ_LATE_SEEK_US"))
        QVERIFY2(m_lateSeekCount, "LQ_LATE_SEEK_US is set but the late-seek preload is not loaded");
    m_sox = QStandardPaths::findExecutable("sox");
    if (m_sox.isEmpty())
        QSKIP("sox is not installed (Debian packages sox and libsox-fmt-mp3): cannot make test tones");
    if (tone("probe.mp3", 0.2).isEmpty())
        QSKIP("sox cannot write .mp3 (Debian package libsox-fmt-mp3 missing)");
}

QString TestQtMediaDevice::tone(const QString& name, double seconds)
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess sox;
    // No length: a file with headers (and, for .mp3, the encoder's padding) but no sound.
    const QStringList effect = seconds > 0 ? QStringList{"synth", QString::number(seconds), "sine", "440"}
                                           : QStringList{"trim", "0", "0"};
    sox.start(m_sox, QStringList{"-n", "-r", "44100", "-c", "2", path} + effect);
    if (!sox.waitForFinished(20000) || sox.exitStatus() != QProcess::NormalExit || sox.exitCode() != 0)
        return {};
    return QFileInfo(path).size() > 0 ? path : QString();
}

Mode TestQtMediaDevice::waitForModeOtherThan(QtMediaDevice& device, QList<Mode> waiting, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    Mode m = device.mode();
    while (waiting.contains(m) && t.elapsed() < timeoutMs) {
        QTest::qWait(20);
        m = device.mode();
    }
    return m;
}

void TestQtMediaDevice::playsToTheEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("wav") << "tone.wav";
    QTest::newRow("mp3") << "tone.mp3";
    // Chinese letters, and the doubled separator a folder listing produces.
    QTest::newRow("Chinese path, doubled separator") << QStringLiteral("铃声 文件夹//上课铃.mp3");
}

void TestQtMediaDevice::playsToTheEnd()
{
    QFETCH(QString, name);
    const QString path = tone(name);
    QVERIFY2(!path.isEmpty(), qPrintable("sox failed for " + name));
    QVERIFY(path.contains("//") == name.contains("//"));

    QtMediaDevice device;
    QCOMPARE(device.mode(), Mode::NotReady);
    QCOMPARE(device.open(path), QString());
    device.play();
    QElapsedTimer t;
    t.start();
    QCOMPARE(waitForModeOtherThan(device, {Mode::NotReady}, kStartMs), Mode::Playing);
    QCOMPARE(device.errorText(), QString());

    // Stopped comes at the real end, not at once.
    QCOMPARE(waitForModeOtherThan(device, {Mode::Playing}, kEndMs), Mode::Stopped);
    QVERIFY2(t.elapsed() >= 700, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(device.errorText(), QString());

    device.close();
    QCOMPARE(device.mode(), Mode::NotReady);
}

void TestQtMediaDevice::unplayableFileGivesItsError_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("atOnce"); // found by open() itself
    QTest::newRow("missing file") << "missing" << true;
    QTest::newRow("zero-byte mp3") << "empty" << true;
    QTest::newRow("folder") << "folder" << true;
    QTest::newRow("empty path") << "nopath" << true;
    QTest::newRow("text file named .mp3") << "text" << false;
}

void TestQtMediaDevice::unplayableFileGivesItsError()
{
    QFETCH(QString, kind);
    QFETCH(bool, atOnce);
    QString path;
    if (kind == "missing") {
        path = m_dir.filePath("gone.mp3");
    } else if (kind == "empty") {
        path = m_dir.filePath("empty.mp3");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == "folder") {
        path = m_dir.filePath("folder.mp3");
        QVERIFY(QDir().mkpath(path));
    } else if (kind == "text") {
        path = m_dir.filePath("notes.mp3");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 200; ++i)
            f.write("This is a text file, not audio.\n");
    }

    QtMediaDevice device;
    const QString openError = device.open(path);
    QCOMPARE(!openError.isEmpty(), atOnce);
    device.play();
    QCOMPARE(waitForModeOtherThan(device, {Mode::NotReady, Mode::Playing}, kErrorMs), Mode::Error);
    const QString error = device.errorText();
    QVERIFY(!error.isEmpty());
    if (atOnce)
        QCOMPARE(error, openError);
    if (!path.isEmpty())
        QVERIFY2(error.contains(path), qPrintable(error));

    // The first text stays, however many times the back-end reports.
    QTest::qWait(300);
    QCOMPARE(device.errorText(), error);
    QCOMPARE(device.mode(), Mode::Error);
}

void TestQtMediaDevice::goodFileAfterBrokenOnePlays()
{
    const QString good = tone("after.wav");
    QVERIFY(!good.isEmpty());
    const QString broken = m_dir.filePath("broken.mp3");
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }

    QtMediaDevice device;
    QCOMPARE(device.open(broken), QString());
    device.play();
    // Open the good one at once, while the broken one's errors may still be on their way.
    device.close();
    QCOMPARE(device.open(good), QString());
    device.play();
    QCOMPARE(waitForModeOtherThan(device, {Mode::NotReady}, kStartMs), Mode::Playing);
    QCOMPARE(waitForModeOtherThan(device, {Mode::Playing}, kEndMs), Mode::Stopped);
    QCOMPARE(device.errorText(), QString());
}

void TestQtMediaDevice::closeStopsPlaying()
{
    const QString path = tone("long.wav", 3.0);
    QVERIFY(!path.isEmpty());
    QtMediaDevice device;
    QCOMPARE(device.open(path), QString());
    device.play();
    QCOMPARE(waitForModeOtherThan(device, {Mode::NotReady}, kStartMs), Mode::Playing);
    device.close();
    QCOMPARE(device.mode(), Mode::NotReady);
    QTest::qWait(300);
    QCOMPARE(device.mode(), Mode::NotReady);
    device.close(); // harmless twice
    QCOMPARE(device.errorText(), QString());
}

void TestQtMediaDevice::playerPlaysAnEntryThroughTheDevice()
{
    const QString a = tone("entry/a.wav");
    const QString b = tone("entry/b.mp3");
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    QtMediaDevice device;
    lq::Player player(device);
    QSignalSpy finished(&player, &lq::Player::finished);
    QSignalSpy failed(&player, &lq::Player::playbackFailed);
    QStringList started;
    connect(&player, &lq::Player::statusChanged, this, [&](const QString& text) {
        if (!text.isEmpty())
            started << text;
    });

    lq::DueEntry e;
    e.tracks = {"1", "2"};
    e.repeatCount = 1;
    lq::NameValueList lib({"1=" + a, "2=" + b});
    QVERIFY(player.loadDueEntry(e, lib));
    player.startCycle();
    // Two one-second tones, each end seen by a poll up to a second late.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 2 * (kStartMs + kEndMs));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(started, QStringList({QStringLiteral("正在播放") + a, QStringLiteral("正在播放") + b}));
    QCOMPARE(player.statusText(), QString());
}

void TestQtMediaDevice::playerReportsABrokenFileOnce()
{
    const QString good = tone("entry2/good.wav");
    const QString broken = m_dir.filePath("entry2/broken.mp3");
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not audio at all\n");
    }
    QtMediaDevice device;
    lq::Player player(device);
    QSignalSpy failed(&player, &lq::Player::playbackFailed);
    QSignalSpy finished(&player, &lq::Player::finished);
    lq::DueEntry e;
    e.tracks = {"1", "2"};
    e.repeatCount = 2;
    QVERIFY(player.loadDueEntry(e, lq::NameValueList({"1=" + broken, "2=" + good})));
    player.startCycle();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kErrorMs + 2000);
    QVERIFY(failed.at(0).at(0).toString().contains(broken));
    QVERIFY(!player.isCycleTimerActive());
    QCOMPARE(player.statusText(), QStringLiteral("正在播放") + broken);
    // Nothing else happens afterwards: the good track is not started.
    QTest::qWait(1500);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(player.statusText(), QStringLiteral("正在播放") + broken);
}

void TestQtMediaDevice::preparedTrackStartsAheadAndIsTakenOver()
{
    const QString playing = tone("ahead/playing.wav", 3.0);
    const QString next = tone("ahead/next.mp3", 1.0);
    QVERIFY(!playing.isEmpty() && !next.isEmpty());
    QtMediaDevice device;
    QCOMPARE(device.open(playing), QString());
    device.play();
    QCOMPARE(waitForModeOtherThan(device, {Mode::NotReady}, kStartMs), Mode::Playing);

    const int moment = 600;
    QElapsedTimer t;
    t.start();
    device.prepare(next, moment);
    QCOMPARE(device.preparedPath(), next);
    // Up to the moment the playing track plays on, also after the start ahead.
    while (t.elapsed() < moment - 20) {
        QCOMPARE(device.mode(), Mode::Playing);
        QTest::qWait(20);
    }
    QTest::qWait(int(qMax<qint64>(0, moment - t.elapsed())));

    // At the moment: the player's close-open-play takes the started track over at once.
    device.close();
    QCOMPARE(device.open(next), QString());
    QCOMPARE(device.mode(), Mode::Playing);
    device.play();
    QCOMPARE(device.preparedPath(), QString());
    QCOMPARE(device.errorText(), QString());
    // It is the one-second track (not the three-second one) that ends now.
    QCOMPARE(waitForModeOtherThan(device, {Mode::Playing}, kEndMs), Mode::Stopped);
    QVERIFY2(t.elapsed() < moment + 2000, qPrintable(QString::number(t.elapsed())));
}

void TestQtMediaDevice::unclaimedPreparationIsDropped()
{
    const QString next = tone("ahead/unclaimed.wav", 2.0);
    const QString other = tone("ahead/other.wav", 1.0);
    QVERIFY(!next.isEmpty() && !other.isEmpty());
    QtMediaDevice device;
    device.prepare(next, 200);
    // Another path opened at the moment does not take the prepared track over.
    QTest::qWait(200);
    device.close();
    QCOMPARE(device.open(other), QString());
    device.play();
    QCOMPARE(device.preparedPath(), next);
    QTRY_COMPARE_WITH_TIMEOUT(device.preparedPath(), QString(), QtMediaDevice::kClaimGraceMs + 1000);
    // The opened track is the one that plays and ends.
    QCOMPARE(waitForModeOtherThan(device, {Mode::NotReady, Mode::Playing}, kEndMs), Mode::Stopped);
    QCOMPARE(device.errorText(), QString());
    // A later open() of the dropped path starts it the ordinary way.
    device.close();
    QCOMPARE(device.open(next), QString());
    device.play();
    QCOMPARE(waitForModeOtherThan(device, {Mode::NotReady}, kStartMs), Mode::Playing);
}

void TestQtMediaDevice::preparationThatCannotHelpIsIgnored()
{
    const QString good = tone("ahead/good.wav", 1.0);
    QVERIFY(!good.isEmpty());
    QtMediaDevice device;
    device.prepare(m_dir.filePath("ahead/missing.mp3"), 300);
    QCOMPARE(device.preparedPath(), QString());
    device.prepare(good, -1); // moment unknown
    QCOMPARE(device.preparedPath(), QString());
    // The missing file is still reported by open(), as before.
    const QString error = device.open(m_dir.filePath("ahead/missing.mp3"));
    QVERIFY(error.contains("missing.mp3"));
    QCOMPARE(device.mode(), Mode::Error);
}

void TestQtMediaDevice::falseEndAtStartIsPlayedAgain()
{
    if (!m_lateSeekCount)
        QSKIP("runs under the late-seek preload (test tst_qtmediadevice_lateseek)");
    const QStringList paths = {tone("late/a.mp3"), tone("late/b.wav")};
    QVERIFY(!paths.contains(QString()));

    // Fresh starts, as the player makes them, until some were cut short by a held-back seek
    // and started again; each must play whole.
    int restarted = 0;
    for (int i = 0; i < 12 && restarted < 2; ++i) {
        const QString& path = paths.at(i % 2);
        QtMediaDevice device;
        QCOMPARE(device.open(path), QString());
        device.play();
        QElapsedTimer t;
        t.start();
        QCOMPARE(waitForModeOtherThan(device, {Mode::NotReady}, kStartMs), Mode::Playing);
        QCOMPARE(waitForModeOtherThan(device, {Mode::Playing}, kEndMs), Mode::Stopped);
        QVERIFY2(t.elapsed() >= 700,
                 qPrintable(path + ": ended after " + QString::number(t.elapsed()) + " ms"));
        QCOMPARE(device.errorText(), QString());
        if (device.falseEndRestarts() > 0)
            ++restarted;
    }
    QVERIFY2(m_lateSeekCount() > 0, "no seek was held back");
    QVERIFY2(restarted > 0, "no start was cut short: this run shows nothing");
}

void TestQtMediaDevice::soundlessFileEnds()
{
    // A file with no sound ends at once every time it is started, just like a false end: after
    // the retries it counts as ended, never as playing for ever, and is no error.
    const QString path = tone("soundless/nothing.wav", 0.0);
    QVERIFY(!path.isEmpty());
    QtMediaDevice device;
    QCOMPARE(device.open(path), QString());
    device.play();
    QElapsedTimer t;
    t.start();
    QCOMPARE(waitForModeOtherThan(device, {Mode::NotReady, Mode::Playing}, kEndMs), Mode::Stopped);
    QCOMPARE(device.falseEndRestarts(), QtMediaDevice::kFalseEndRetries);
    QCOMPARE(device.errorText(), QString());
    QVERIFY2(t.elapsed() < QtMediaDevice::kRestartWaitMs, qPrintable(QString::number(t.elapsed())));
}

QTEST_GUILESS_MAIN(TestQtMediaDevice)
#include "tst_qtmediadevice.moc"
