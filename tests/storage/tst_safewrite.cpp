// Writes that fail at every step: the old file stays whole, no temporary file is left, and the
// failure is reported with its reason. Also the batch write and the value length refusal.
#include "storage/ini/IniStore.h"
#include "storage/files/OwnWrites.h"
#include "storage/files/SafeWrite.h"
#include "tests/support/FakeFileLayer.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace lq;
using namespace lq::test;

Q_DECLARE_METATYPE(lq::test::FakeFileLayer::Op)

namespace {

const QByteArray kOld = "[Time]\r\n8:00:00=1,0,1\r\n[TimeParams]\r\n8:00:00=1,1,1,0,,\r\n";

quint64 inodeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

} // namespace

class TestSafeWrite : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString file() const { return m_dir.filePath(QStringLiteral("TimeMusicList.ini")); }
    // Everything in the folder but the data file and the lock file.
    QStringList leftovers() const
    {
        QStringList names = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.removeAll(QStringLiteral("TimeMusicList.ini"));
        names.removeAll(QStringLiteral(".lingquan.lock"));
        return names;
    }

private slots:
    void init()
    {
        for (const QString& f : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(m_dir.filePath(f));
        QVERIFY(writeFileBytes(file(), kOld));
    }

    void failureLeavesOldFile_data()
    {
        QTest::addColumn<FakeFileLayer::Op>("op");
        QTest::addColumn<int>("nth");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("maxWrite");
        QTest::addColumn<QString>("reason");
        const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
        const QString io = QString::fromLocal8Bit(std::strerror(EIO));
        QTest::newRow("no room for the new file") << FakeFileLayer::Open << 1 << ENOSPC << 0 << full;
        QTest::newRow("full at the first write") << FakeFileLayer::Write << 1 << ENOSPC << 0 << full;
        QTest::newRow("full at the third write") << FakeFileLayer::Write << 3 << ENOSPC << 8 << full;
        QTest::newRow("full at the seventh write") << FakeFileLayer::Write << 7 << ENOSPC << 8 << full;
        QTest::newRow("I/O error at a write") << FakeFileLayer::Write << 2 << EIO << 8 << io;
        QTest::newRow("sync fails") << FakeFileLayer::Fsync << 1 << EIO << 0 << io;
        QTest::newRow("sync finds the disk full") << FakeFileLayer::Fsync << 1 << ENOSPC << 0 << full;
        QTest::newRow("close reports the failed write-back") << FakeFileLayer::Close << 1 << EIO << 0 << io;
        QTest::newRow("rename fails") << FakeFileLayer::Rename << 1 << EIO << 0 << io;
    }
    void failureLeavesOldFile()
    {
        QFETCH(FakeFileLayer::Op, op);
        QFETCH(int, nth);
        QFETCH(int, err);
        QFETCH(int, maxWrite);
        QFETCH(QString, reason);
        FakeFileLayer fake;
        fake.failAt(op, nth, err);
        fake.maxWriteBytes = maxWrite;
        storage::ScopedFileLayer use(fake);

        QVERIFY(!ini::Batch(file())
                     .write(QStringLiteral("Time"), QStringLiteral("9:00:00"), QStringLiteral("1,0,2"))
                     .write(QStringLiteral("TimeParams"), QStringLiteral("9:00:00"), QStringLiteral("1,1,1,0,,"))
                     .commit());
        QVERIFY(fake.calls(op) >= nth); // the failure was really reached
        QCOMPARE(ini::lastWriteError(), reason);
        QCOMPARE(fileBytes(file()), kOld);
        QCOMPARE(leftovers(), QStringList());
        // Readers see the old content, not a copy remembered from the failed attempt.
        QCOMPARE(ini::readString(file(), QStringLiteral("Time"), QStringLiteral("9:00:00"), QStringLiteral("-")),
                 QStringLiteral("-"));
    }

    void successIsSyncedAndRecorded()
    {
        FakeFileLayer fake;
        fake.maxWriteBytes = 5; // many short writes, all taken up again
        storage::ScopedFileLayer use(fake);
        const quint64 before = inodeOf(file());
        QVERIFY(ini::writeString(file(), QStringLiteral("Time"), QStringLiteral("9:00:00"), QStringLiteral("1,0,2")));
        QCOMPARE(fake.calls(FakeFileLayer::Fsync), 1);
        QCOMPARE(fake.calls(FakeFileLayer::Rename), 1);
        QVERIFY(inodeOf(file()) != before); // replaced by a rename, never truncated in place
        QCOMPARE(fileBytes(file()), QByteArray("[Time]\r\n8:00:00=1,0,1\r\n9:00:00=1,0,2\r\n[TimeParams]\r\n"
                                               "8:00:00=1,1,1,0,,\r\n"));
        QVERIFY(storage::isAsLastWritten(file(), storage::stampOf(file())));
        QCOMPARE(leftovers(), QStringList());
    }

    // The folder refuses a new file (a read-only program folder with writable data files):
    // the file is written in place, with the same checks.
    void folderRefusesNewFile_data()
    {
        QTest::addColumn<FakeFileLayer::Op>("op");
        QTest::addColumn<int>("nth");
        QTest::addColumn<int>("err");
        QTest::addColumn<bool>("written");
        QTest::newRow("written in place") << FakeFileLayer::Unlink << 99 << 0 << true;
        QTest::newRow("no room to grow") << FakeFileLayer::Allocate << 1 << ENOSPC << false;
        QTest::newRow("I/O error halfway") << FakeFileLayer::Write << 3 << EIO << false;
        QTest::newRow("sync fails") << FakeFileLayer::Fsync << 1 << EIO << false;
    }
    void folderRefusesNewFile()
    {
        QFETCH(FakeFileLayer::Op, op);
        QFETCH(int, nth);
        QFETCH(int, err);
        QFETCH(bool, written);
        FakeFileLayer fake;
        fake.failAt(FakeFileLayer::Open, 1, EACCES); // the temporary file
        if (err)
            fake.failAt(op, nth, err);
        fake.maxWriteBytes = 8;
        storage::ScopedFileLayer use(fake);
        const quint64 inode = inodeOf(file());
        const QString longValue(300, u'x');
        const bool ok = ini::writeString(file(), QStringLiteral("Time"), QStringLiteral("9:00:00"), longValue);
        QCOMPARE(ok, written);
        QCOMPARE(inodeOf(file()), inode);
        QCOMPARE(leftovers(), QStringList());
        if (written) {
            QCOMPARE(ini::readString(file(), QStringLiteral("Time"), QStringLiteral("9:00:00"), QString()), longValue);
            QCOMPARE(ini::readString(file(), QStringLiteral("TimeParams"), QStringLiteral("8:00:00"), QString()),
                     QStringLiteral("1,1,1,0,,"));
            QVERIFY(storage::isAsLastWritten(file(), storage::stampOf(file())));
        } else {
            QCOMPARE(fileBytes(file()), kOld);
        }
    }

    // A read-only file is never replaced, whatever the folder allows.
    void readOnlyFileIsKept()
    {
        const QString other = m_dir.filePath(QStringLiteral("Config.ini"));
        QVERIFY(writeFileBytes(other, "[base]\r\nShotdown=0\r\n"));
        ReadOnlyGuard guard(other);
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));
        QVERIFY(!ini::writeString(other, QStringLiteral("base"), QStringLiteral("Shotdown"), QStringLiteral("1")));
        QCOMPARE(fileBytes(other), QByteArray("[base]\r\nShotdown=0\r\n"));
        // The reason says what is read-only, not only the system's word for it.
        QVERIFY2(ini::lastWriteError().startsWith(QStringLiteral("the file is read-only")), qPrintable(ini::lastWriteError()));
    }

    // A new file in a folder that refuses new files: the reason names the folder.
    void readOnlyFolderIsNamed()
    {
        QTemporaryDir dir;
        ReadOnlyGuard guard(dir.path());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));
        const QString fresh = dir.filePath(QStringLiteral("Config.ini"));
        QVERIFY(!ini::writeString(fresh, QStringLiteral("base"), QStringLiteral("Shotdown"), QStringLiteral("1")));
        QVERIFY(!QFileInfo::exists(fresh));
        QVERIFY2(ini::lastWriteError().contains(QStringLiteral("the folder %1 is read-only").arg(dir.path())),
                 qPrintable(ini::lastWriteError()));
    }

    void batchIsAllOrNothing()
    {
        // A refused change anywhere in the batch keeps every other change out as well.
        const QString tooLong(ini::kMaxValueBytes + 1, u'p');
        QVERIFY(!ini::Batch(file())
                     .write(QStringLiteral("Time"), QStringLiteral("9:00:00"), QStringLiteral("1,0,2"))
                     .remove(QStringLiteral("Time"), QStringLiteral("8:00:00"))
                     .write(QStringLiteral("TimeParams"), QStringLiteral("9:00:00"), tooLong)
                     .commit());
        QVERIFY2(ini::lastWriteError().contains(QStringLiteral("2048 bytes")), qPrintable(ini::lastWriteError()));
        QCOMPARE(fileBytes(file()), kOld);

        // Applied in order, written once.
        FakeFileLayer fake;
        storage::ScopedFileLayer use(fake);
        QVERIFY(ini::Batch(file())
                    .remove(QStringLiteral("Time"), QStringLiteral("8:00:00"))
                    .remove(QStringLiteral("TimeParams"), QStringLiteral("8:00:00"))
                    .write(QStringLiteral("time"), QStringLiteral("9:00:00"), QStringLiteral("1,0,2"))
                    .write(QStringLiteral("Timeparams"), QStringLiteral("9:00:00"), QStringLiteral("1,1,1,0,,"))
                    .erase(QStringLiteral("Music"))
                    .commit());
        QCOMPARE(fake.calls(FakeFileLayer::Rename), 1);
        QCOMPARE(fileBytes(file()), QByteArray("[Time]\r\n9:00:00=1,0,2\r\n[TimeParams]\r\n9:00:00=1,1,1,0,,\r\n"));
    }

    void valueLength_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("stored");
        QTest::newRow("2047 ASCII bytes") << QString(2047, u'a') << true;
        QTest::newRow("2048 ASCII bytes") << QString(2048, u'a') << false;
        QTest::newRow("1023 Chinese characters, 2046 bytes") << QString(1023, QChar(0x94c3)) << true;
        QTest::newRow("1024 Chinese characters, 2048 bytes") << QString(1024, QChar(0x94c3)) << false;
    }
    // Every reader cuts a value at 2047 bytes: what is written must read back whole, or be
    // refused with a reason.
    void valueLength()
    {
        QFETCH(QString, value);
        QFETCH(bool, stored);
        QCOMPARE(ini::writeString(file(), QStringLiteral("Music"), QStringLiteral("1"), value), stored);
        if (stored) {
            QCOMPARE(ini::readString(file(), QStringLiteral("Music"), QStringLiteral("1"), QString()), value);
        } else {
            QCOMPARE(fileBytes(file()), kOld);
            QVERIFY(ini::lastWriteError().contains(QStringLiteral("at most 2047 bytes")));
        }
    }

    // A temporary file of a writer that was killed is cleared by the next write; one of a
    // live writer is left alone.
    void staleTemporaryFilesAreRemoved()
    {
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForStarted(10000));
        const qint64 gonePid = gone.processId();
        QVERIFY(gone.waitForFinished(10000));
        const QString stale = m_dir.filePath(QStringLiteral(".TimeMusicList.ini.new-%1-1").arg(gonePid));
        const QString live = m_dir.filePath(QStringLiteral(".TimeMusicList.ini.new-1-1")); // pid 1 never ends
        QVERIFY(writeFileBytes(stale, "half"));
        QVERIFY(writeFileBytes(live, "busy"));
        QVERIFY(ini::writeString(file(), QStringLiteral("Time"), QStringLiteral("9:00:00"), QStringLiteral("1,0,2")));
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(live));
        QFile::remove(live);
    }
};

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
