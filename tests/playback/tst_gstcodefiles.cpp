// The audio path needs no free space in the runtime folder: on a full file system there, a
// run-time code file mapped from it kills the process at its first bell (SIGBUS). Played here
// with the runtime folder, the home and TMPDIR all pointing at a watched folder: nothing may
// be created in it while a track is converted and played.
#include "platform/core/Clock.h"
#include "playback/gst/GstMediaDevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

using lq::GstMediaDevice;
using Mode = lq::MediaDevice::Mode;

namespace {

// A .wav of `ms` milliseconds of a square wave in 32-bit float samples, stereo, 44100 Hz:
// an MP3 decoder hands over floats too, and their conversion to the device's 16-bit samples is
// the converter's run-time compiled work.
bool writeFloatWav(const QString& path, int ms)
{
    const quint32 frames = quint32(44100 / 1000 * ms);
    QByteArray out;
    auto u32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&v), 4);
    };
    auto u16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&v), 2);
    };
    out += "RIFF";
    u32(36 + frames * 8);
    out += "WAVEfmt ";
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(44100);
    u32(44100 * 8);
    u16(8);
    u16(32);
    out += "data";
    u32(frames * 8);
    for (quint32 i = 0; i < frames; ++i) {
        const float v = (i / 50) % 2 ? 0.25f : -0.25f;
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
        u32(bits);
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

} // namespace

class TestGstCodeFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(m_media.isValid());
        // As a user's session has it: nothing chosen about the converter's code.
        qunsetenv("ORC_CODE");
        for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "TMPDIR"})
            qputenv(name, QFile::encodeName(m_home.path()));
        // The plug-in registry's cache is no code and may go elsewhere.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_media.filePath(QStringLiteral("cache"))));
    }

    void playingCreatesNoFileInTheRuntimeFolder()
    {
        const QString path = m_media.filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeFloatWav(path, 300));
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(m_home.path()).constData(), IN_CREATE) >= 0);

        lq::SystemClock clock;
        {
            GstMediaDevice device(clock, QStringLiteral("fakesink sync=false"));
            QCOMPARE(device.open(path), QString());
            device.play();
            QElapsedTimer t;
            t.start();
            while (device.mode() != Mode::Stopped && device.mode() != Mode::Error && t.elapsed() < 10000)
                QTest::qWait(10);
            QCOMPARE(device.mode(), Mode::Stopped);
            QCOMPARE(device.errorText(), QString());
        }

        QStringList created;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0)
                    created << QString::fromLocal8Bit(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        }
        ::close(watch);
        QVERIFY2(created.isEmpty(), qPrintable(created.join(u' ')));
    }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_media;
};

QTEST_GUILESS_MAIN(TestGstCodeFiles)
#include "tst_gstcodefiles.moc"
