// Settings store figures: loading a library of N enciphered entries (list the section, then read
// every entry by its number, one store call each), for 1,000 and 10,000
// entries, plus one key rewrite in the large file. Prints times and the ratio (near 10 = linear).
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

QString makeLibrary(const QTemporaryDir& dir, int entries)
{
    const QString path = dir.filePath(QStringLiteral("TimeMusicList-%1.ini").arg(entries));
    const lq::ValueCipher cipher;
    QByteArray content("[Time]\r\n8:00:00=1,0,1\r\n[Music]\r\n");
    for (int i = 1; i <= entries; ++i) {
        const QString file = QStringLiteral("D:\\音乐\\铃声\\track%1.mp3").arg(i);
        content += QByteArray::number(i) + '=' + cipher.encipherText(file).toLatin1() + "\r\n";
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

double loadMs(const QString& path, int entries)
{
    QElapsedTimer t;
    t.start();
    const QStringList keys = lq::ini::readSection(path, QStringLiteral("Music"));
    int found = 0;
    for (int i = 1; i <= entries; ++i) {
        const QString value =
            lq::ini::readEncryptedString(path, QStringLiteral("Music"), QString::number(i), QString());
        if (!value.isEmpty())
            ++found;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (found != entries)
        qFatal("read %d of %d entries", found, entries);
    std::printf("  %d entries: section listing gives %lld names (16384-byte listing limit)\n", entries,
                qint64(keys.size()));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString small = makeLibrary(dir, 1000);
    const QString large = makeLibrary(dir, 10000);
    // Let the files' times age past the store's freshness margin, as at a real start.
    QThread::msleep(200);

    const double ms1k = loadMs(small, 1000);
    const double ms10k = loadMs(large, 10000);
    std::printf("library load, 1,000 entries:  %8.2f ms\n", ms1k);
    std::printf("library load, 10,000 entries: %8.2f ms\n", ms10k);
    std::printf("ratio 10,000 / 1,000:         %8.2f (10 = linear)\n", ms10k / ms1k);

    // The store alone: the same reads without deciphering.
    QElapsedTimer t;
    t.start();
    int plain = 0;
    for (int i = 1; i <= 10000; ++i)
        plain +=
            !lq::ini::readString(large, QStringLiteral("Music"), QString::number(i), QString()).isEmpty();
    std::printf("10,000 plain reads (no cipher):  %8.2f ms (%d found)\n", t.nsecsElapsed() / 1e6, plain);

    t.restart();
    if (!lq::ini::writeString(large, QStringLiteral("Time"), QStringLiteral("8:00:00"),
                              QStringLiteral("0,0,1")))
        qFatal("write failed");
    std::printf("one key rewritten in the 10,000-entry file: %8.2f ms\n", t.nsecsElapsed() / 1e6);

    t.restart();
    const QString first = lq::ini::readString(large, QStringLiteral("Music"), QStringLiteral("1"), QString());
    std::printf("first read right after that write:          %8.2f ms\n", t.nsecsElapsed() / 1e6);
    return first.isEmpty() ? 1 : 0;
}
