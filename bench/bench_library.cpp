// Loading the audio library at 1,000 and 10,000 entries. The library file is written directly
// (enciphered values from the store's cipher), then Library::load() is timed; a linear load
// keeps the ratio near 10.
#include "library/core/Library.h"
#include "storage/ini/Codec.h"
#include "storage/ini/EncryptedStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Writes section "Music" with `count` entries: every fourth a folder, every tenth an existing
// file, the rest missing files, some with Chinese names.
bool writeLibrary(const lq::ProgramFolder& folder, const QString& media, int count)
{
    const lq::ValueCipher cipher;
    QByteArray text = "[Music]\r\n";
    for (int i = 1; i <= count; ++i) {
        QString path;
        if (i % 4 == 0)
            path = media + QStringLiteral("/目录%1/").arg(i);
        else if (i % 10 == 1)
            path = media + QStringLiteral("/present.mp3");
        else
            path = media + QStringLiteral("/铃声%1.mp3").arg(i);
        text += QByteArray::number(i) + '=' + lq::codec::toLocal8(cipher.encipherText(path)) + "\r\n";
    }
    QFile f(folder.timeMusicList());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(text) == text.size();
}

double timeLoad(const lq::ProgramFolder& folder, int count, qsizetype* rows)
{
    double best = 1e30;
    int mapLines = 0;
    for (int run = 0; run < 3; ++run) {
        lq::Library lib(folder);
        QElapsedTimer t;
        t.start();
        lib.load();
        best = std::min(best, t.nsecsElapsed() / 1e6);
        *rows = lib.rows().size();
        mapLines = lib.musicLib().count();
    }
    std::printf("load %6d entries: %9.2f ms (best of 3), %lld rows, %lld map lines\n", count, best,
                static_cast<long long>(*rows), static_cast<long long>(mapLines));
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString media = tmp.path() + QStringLiteral("/media");
    QDir().mkpath(media);
    QFile(media + QStringLiteral("/present.mp3")).open(QIODevice::WriteOnly);

    double ms[2] = {};
    const int sizes[2] = {1000, 10000};
    for (int k = 0; k < 2; ++k) {
        const QString dir = tmp.path() + QStringLiteral("/prog%1").arg(sizes[k]);
        QDir().mkpath(dir);
        const lq::ProgramFolder folder(dir);
        if (!writeLibrary(folder, media, sizes[k])) {
            std::fprintf(stderr, "cannot write the library file\n");
            return 1;
        }
        qsizetype rows = 0;
        ms[k] = timeLoad(folder, sizes[k], &rows);
        if (rows != sizes[k])
            std::printf("  warning: only %lld of %d entries loaded\n",
                        static_cast<long long>(rows), sizes[k]);
    }
    std::printf("ratio 10000/1000: %.2f\n", ms[1] / ms[0]);
    return 0;
}
