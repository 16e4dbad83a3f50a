// The data-file watcher on the real file system: every way another program writes a file is
// reported once, our own writes are not, and a file still being written is not reported half way.
#include "storage/ini/DataFileHealth.h"
#include "storage/files/DataFileWatcher.h"
#include "storage/ini/IniStore.h"
#include "tests/support/Files.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace lq;
using namespace lq::storage;
using test::writeFileBytes;

namespace {

// How another program might change the file.
enum class Outside
{
    RenameOver,      // a new file renamed over the old (editors, the companion, fleet tools)
    InPlace,         // truncated and written again (a shell redirection)
    DeleteAndCreate, // removed, then made again
    Created,         // made where there was none
    Deleted,
};

bool change(Outside how, const QString& path, const QByteArray& bytes)
{
    switch (how) {
    case Outside::RenameOver: {
        const QString tmp = path + QStringLiteral(".new");
        return writeFileBytes(tmp, bytes) && ::rename(QFile::encodeName(tmp), QFile::encodeName(path)) == 0;
    }
    case Outside::InPlace:
        return writeFileBytes(path, bytes);
    case Outside::DeleteAndCreate:
        return QFile::remove(path) && writeFileBytes(path, bytes);
    case Outside::Created:
        return writeFileBytes(path, bytes);
    case Outside::Deleted:
        return QFile::remove(path);
    }
    return false;
}

} // namespace

class DataFileWatcherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyOutsideWriteIsReportedOnce_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("existsBefore");
        QTest::newRow("rename over") << int(Outside::RenameOver) << true;
        QTest::newRow("in place") << int(Outside::InPlace) << true;
        QTest::newRow("delete and create") << int(Outside::DeleteAndCreate) << true;
        QTest::newRow("created") << int(Outside::Created) << false;
        QTest::newRow("deleted") << int(Outside::Deleted) << true;
    }

    void everyOutsideWriteIsReportedOnce()
    {
        QFETCH(int, how);
        QFETCH(bool, existsBefore);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("TimeMusicList.ini"));
        const QString other = dir.filePath(QStringLiteral("Config.ini"));
        if (existsBefore)
            QVERIFY(writeFileBytes(file, "[Time]\r\n8:00:00=1,0,1\r\n"));
        QVERIFY(writeFileBytes(other, "[Base]\r\n"));
        DataFileWatcher watcher({file, other});
        QSignalSpy spy(&watcher, &FileChangeSource::fileChanged);

        // Twice in a row, so a watch lost with the first replaced file is found to be re-armed.
        for (int round = 1; round <= 2; ++round) {
            const QByteArray bytes = "[Time]\r\n8:00:0" + QByteArray::number(round) + "=1,0,1\r\n";
            Outside step = Outside(how);
            if (round == 2 && (step == Outside::Created || step == Outside::Deleted))
                step = step == Outside::Created ? Outside::RenameOver : Outside::Created;
            QVERIFY(change(step, file, bytes));
            // The file system's notice comes well before the fallback look would.
            QTRY_COMPARE_WITH_TIMEOUT(spy.count(), round, DataFileWatcher::kPollMs - 200);
            QCOMPARE(spy.last().at(0).toString(), file);
        }
        // Nothing more: no second report of the same change, none for the untouched file.
        QTest::qWait(DataFileWatcher::kSettleMs * 3);
        watcher.checkNow();
        watcher.checkNow();
        QCOMPARE(spy.count(), 2);
    }

    void ownWritesAreNotReported()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("TimeMusicList.ini"));
        QVERIFY(ini::writeString(file, QStringLiteral("Time"), QStringLiteral("8:00:00"), QStringLiteral("1,0,1")));
        DataFileWatcher watcher({file});
        QSignalSpy spy(&watcher, &FileChangeSource::fileChanged);
        for (int i = 0; i < 3; ++i)
            QVERIFY(ini::writeString(file, QStringLiteral("Time"), QStringLiteral("9:00:0%1").arg(i),
                                     QStringLiteral("1,0,1")));
        QTest::qWait(DataFileWatcher::kSettleMs * 4);
        watcher.checkNow();
        watcher.checkNow();
        QCOMPARE(spy.count(), 0);

        // The same file touched by someone else afterwards is reported.
        QVERIFY(writeFileBytes(file, "[Time]\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 1500);
    }

    // Another program's write that lands just before one of ours, before the watcher looked,
    // is still reported: our write does not make it look like nothing but ours happened.
    void outsideWriteJustBeforeOwnWriteIsReported_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("rename over") << int(Outside::RenameOver);
        QTest::newRow("in place") << int(Outside::InPlace);
    }
    void outsideWriteJustBeforeOwnWriteIsReported()
    {
        QFETCH(int, how);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("TimeMusicList.ini"));
        QVERIFY(ini::writeString(file, QStringLiteral("Time"), QStringLiteral("8:00:00"), QStringLiteral("1,0,1")));
        DataFileWatcher watcher({file});
        QSignalSpy spy(&watcher, &FileChangeSource::fileChanged);

        QVERIFY(change(Outside(how), file, "[Time]\r\n8:00:00=1,0,1\r\n7:00:00=1,0,1\r\n"));
        QVERIFY(ini::writeString(file, QStringLiteral("Time"), QStringLiteral("9:00:00"), QStringLiteral("1,0,1")));
        QVERIFY(ini::writeString(file, QStringLiteral("Time"), QStringLiteral("10:00:00"), QStringLiteral("1,0,1")));
        QCOMPARE(ini::readString(file, QStringLiteral("Time"), QStringLiteral("7:00:00"), QString()),
                 QStringLiteral("1,0,1")); // kept by our writes, as the writers' lock promises
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 1500);

        // Our writes on top of what was reported are quiet again.
        QVERIFY(ini::writeString(file, QStringLiteral("Time"), QStringLiteral("11:00:00"), QStringLiteral("1,0,1")));
        QTest::qWait(DataFileWatcher::kSettleMs * 4);
        watcher.checkNow();
        watcher.checkNow();
        QCOMPARE(spy.count(), 1);
    }

    void fileStillBeingWrittenWaits()
    {
        // Without notices (the fallback look alone): a file that grows between two looks is
        // reported only after it stood still for one.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Config.ini"));
        QVERIFY(writeFileBytes(file, "[Base]\r\n"));
        DataFileWatcher watcher({file});
        QSignalSpy spy(&watcher, &FileChangeSource::fileChanged);
        QFile f(file);
        QVERIFY(f.open(QIODevice::Append));
        QVERIFY(f.write("[Holiday]\r\n") > 0 && f.flush());
        watcher.checkNow();
        QCOMPARE(spy.count(), 0);
        QVERIFY(f.write("7-15=8-31\r\n") > 0 && f.flush());
        watcher.checkNow();
        QCOMPARE(spy.count(), 0);
        f.close();
        watcher.checkNow();
        QCOMPARE(spy.count(), 1);
    }

    void ticksDriveTheLookEveryPollInterval()
    {
        // Driven by a once-a-second wake-up of the caller's: the look comes every kPollMs of
        // them, not at each (the idle program's cost) and not never. No events are processed,
        // so no change notice can stand in for the look.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Config.ini"));
        QVERIFY(writeFileBytes(file, "[Base]\r\n"));
        DataFileWatcher watcher({file});
        QSignalSpy spy(&watcher, &FileChangeSource::fileChanged);
        QVERIFY(writeFileBytes(file, "[Base]\r\nShotdown=1\r\n"));
        const int perLook = DataFileWatcher::kPollMs / 1000;
        QVERIFY(perLook >= 2);
        // The first look sees it moving; a file is reported once a second look agrees.
        for (int i = 0; i < 2 * perLook - 1; ++i)
            watcher.tick();
        QCOMPARE(spy.count(), 0);
        watcher.tick();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), file);
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::newRow("ini text") << QByteArray("[Time]\r\n8:00:00=1,0,1\r\n") << true;
        QTest::newRow("code page 936 text") << QByteArray("[Music]\r\n1=\xc9\xcf\xbf\xce\r\n") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("blank lines") << QByteArray("\r\n\r\n") << true;
        QTest::newRow("NUL bytes") << QByteArray("[Time]\r\n\0\0\0\0", 12) << false;
        QTest::newRow("broken multi-byte") << QByteArray("[Time]\r\n8:00:00=\xff\xff\r\n") << false;
        QTest::newRow("no section") << QByteArray("8:00:00=1,0,1\r\n") << false;
        QTest::newRow("utf-16") << QByteArray("\xff\xfe[\0T\0i\0m\0e\0]\0", 14) << false;
    }

    void unreadableFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("TimeMusicList.ini"));
        QVERIFY(writeFileBytes(file, bytes));
        QCOMPARE(unreadableReason(file).isEmpty(), readable);
    }

    void missingOrFolderIsUnreadable()
    {
        QTemporaryDir dir;
        QVERIFY(!unreadableReason(dir.filePath(QStringLiteral("none.ini"))).isEmpty());
        QVERIFY(!unreadableReason(dir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(DataFileWatcherTest)
#include "tst_datafilewatcher.moc"
