// Where no sound server answers, the device plays through whatever the system offers instead
// (autoaudiosink). Run with a sound server address that does not exist and every audio output
// of the machine ranked out, so autoaudiosink ends on its silent stand-in: nothing is heard,
// whatever the machine has.
#include "platform/core/Clock.h"
#include "playback/gst/GstMediaDevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gst/gst.h>

using lq::GstMediaDevice;
using Mode = lq::MediaDevice::Mode;

namespace {

// A .wav of `ms` milliseconds of silence, 44100 Hz, 2 channels, 16 bits.
bool writeSilence(const QString& path, int ms)
{
    const quint32 dataBytes = quint32(44100 * 4 / 1000 * ms);
    QByteArray header;
    auto u32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        header.append(reinterpret_cast<const char*>(&v), 4);
    };
    auto u16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        header.append(reinterpret_cast<const char*>(&v), 2);
    };
    header += "RIFF";
    u32(36 + dataBytes);
    header += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    header += "data";
    u32(dataBytes);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(header + QByteArray(int(dataBytes), '\0')) == header.size() + dataBytes;
}

} // namespace

class TestGstFallback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(qEnvironmentVariable("PULSE_SERVER").contains(QStringLiteral("nonexistent")));
        gst_init(nullptr, nullptr);
        // Every audio output but the sound server's is ranked out of autoaudiosink's choice.
        GList* factories = gst_element_factory_list_get_elements(
            GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_NONE);
        for (GList* l = factories; l; l = l->next) {
            GstPluginFeature* feature = GST_PLUGIN_FEATURE(l->data);
            if (qstrcmp(gst_plugin_feature_get_name(feature), "pulsesink") != 0)
                gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
        }
        gst_plugin_feature_list_free(factories);
    }

    void playsWithoutASoundServer()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("silence.wav"));
        QVERIFY(writeSilence(path, 400));
        lq::SystemClock clock;
        GstMediaDevice device(clock, QString()); // the sound server's sink, else the fallback
        int notices = 0;
        device.setModeListener([&] { ++notices; });
        QCOMPARE(device.open(path), QString());
        device.play();
        QCOMPARE(device.mode(), Mode::Playing);
        QElapsedTimer t;
        t.start();
        while (device.mode() == Mode::Playing && t.elapsed() < 8000)
            QTest::qWait(10);
        QCOMPARE(device.mode(), Mode::Stopped);
        QCOMPARE(device.errorText(), QString());
        QCOMPARE(notices, 1);
        // Played in real time, not thrown away at once.
        QVERIFY2(t.elapsed() >= 300, qPrintable(QString::number(t.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestGstFallback)
#include "tst_gstfallback.moc"
