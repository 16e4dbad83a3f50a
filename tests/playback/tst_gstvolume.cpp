// An entry's volume on the real GStreamer device: applied to the samples the device renders
// (the sound server's own volume is not the device's to change), and an output of a zone that
// cannot be reached fails there instead of sounding on another output.
#include "platform/core/Clock.h"
#include "playback/gst/GstMediaDevice.h"
#include "tests/support/Files.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <cstdlib>
#include <cstring>

using lq::GstMediaDevice;
using Mode = lq::MediaDevice::Mode;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

// The loudest sample of raw 16-bit audio.
int peak(const QByteArray& raw)
{
    int loudest = 0;
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        qint16 sample = 0;
        std::memcpy(&sample, raw.constData() + i, 2);
        loudest = std::max(loudest, std::abs(int(sample)));
    }
    return loudest;
}

} // namespace

class TestGstVolume : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_tone;
    int m_outs = 0;

    // Plays the tone at `volume` into a file; its raw samples.
    QByteArray render(int volume)
    {
        lq::SystemClock clock;
        const QString out = m_dir.filePath(QStringLiteral("out%1.raw").arg(++m_outs));
        GstMediaDevice device(clock, QStringLiteral("filesink location=\"%1\" sync=false").arg(out));
        device.setRoute({QStringLiteral("ignored by a single output")}, volume);
        if (!device.open(m_tone).isEmpty())
            return {};
        device.play();
        if (!waitFor([&] { return device.mode() != Mode::Playing; }) || device.mode() != Mode::Stopped)
            return {};
        waitFor([&] { return device.tracksHeld() == 0 && device.tearingDown() == 0; });
        return lq::test::fileBytes(out);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        gst_init(nullptr, nullptr);
        const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
        if (sox.isEmpty())
            QSKIP("sox is not installed: cannot make the test tone");
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        QProcess p;
        p.start(sox, {"-n", "-r", "44100", "-c", "2", "-b", "16", m_tone, "synth", "0.3", "sine", "440",
                      "vol", "0.5"});
        QVERIFY(p.waitForFinished(20000) && p.exitCode() == 0);
    }

    void levelOfTheSamples_data()
    {
        QTest::addColumn<int>("volume");
        QTest::newRow("half") << 50;
        QTest::newRow("a fifth") << 20;
        QTest::newRow("silent") << 0;
    }
    void levelOfTheSamples()
    {
        QFETCH(int, volume);
        const QByteArray full = render(100);
        const QByteArray scaled = render(volume);
        QVERIFY(peak(full) > 10000);
        QCOMPARE(scaled.size(), full.size());
        const double ratio = double(peak(scaled)) / peak(full);
        QVERIFY2(qAbs(ratio - volume / 100.0) < 0.01, qPrintable(QString::number(ratio)));
        // At full volume the samples are the file's own: nothing is put in their way.
        QVERIFY(lq::test::fileBytes(m_tone).endsWith(full));
    }

    // One output of several: with no sound server to reach, it fails rather than let the
    // system's other output stand in, which could be a place the bell does not belong.
    void anOutputOfAZoneDoesNotFallBack()
    {
        lq::SystemClock clock;
        GstMediaDevice device(clock, QString());
        device.setOutputDevice(QStringLiteral("lq_no_such_sink"));
        device.setStrictOutput(true);
        QCOMPARE(device.open(m_tone), QString());
        device.play();
        QVERIFY(waitFor([&] { return device.mode() == Mode::Error; }));
        QVERIFY(!device.errorText().isEmpty());
        QVERIFY(!device.firstSampleTime().isValid());
    }
};

QTEST_GUILESS_MAIN(TestGstVolume)
#include "tst_gstvolume.moc"
