// The data files under stress, through the companion as separate processes: many writers at
// once, a writer that holds the lock too long or dies holding it, library numbers at the top of
// the readable range, a read-only program folder with writable files, and broken files that
// `check` must name.
#include "storage/ini/Codec.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "storage/files/WriteLock.h"
#include "tests/support/FakeFileLayer.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace lq;
using namespace lq::test;

namespace {

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

const QString kCtl = QStringLiteral(LINGQUANCTL_PATH);

} // namespace

class TestDataFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;

    QProcessEnvironment env(int lockWaitMs = -1) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        if (lockWaitMs >= 0)
            e.insert(QStringLiteral("LINGQUAN_LOCK_WAIT_MS"), QString::number(lockWaitMs));
        return e;
    }

    Result ctl(const QStringList& args, int lockWaitMs = -1)
    {
        QProcess p;
        p.setProcessEnvironment(env(lockWaitMs));
        p.start(kCtl, QStringList{QStringLiteral("--dir"), m_dir.path()} + args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    QString tml() const { return m_dir.filePath(QStringLiteral("TimeMusicList.ini")); }
    QString track(const QString& name) const
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path) && !writeFileBytes(path, "x"))
            return {};
        return path;
    }
    // Config.ini and user.dat present, so `check` has only the file under test to talk about.
    void makeQuietFiles()
    {
        QVERIFY(ini::writeString(m_dir.filePath("Config.ini"), "base", "Shotdown", "0"));
        QVERIFY(ini::writeString(m_dir.filePath("user.dat"), "admin", "lib", ValueCipher().encipherText("0")));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    // Several companions adding at once: every addition lands, no library number twice, every
    // schedule entry with its parameter line.
    void writersTakeTurns()
    {
        const int writers = 4;
        const int rounds = 12;
        for (int w = 0; w < writers; ++w)
            for (int i = 0; i < rounds; ++i)
                QVERIFY(!track(QStringLiteral("w%1-%2.mp3").arg(w).arg(i)).isEmpty());
        QCOMPARE(ctl({"library", "add", track("first.mp3")}).code, 0);

        QList<QProcess*> procs;
        for (int w = 0; w < writers; ++w) {
            // Each writer alternates library additions and schedule additions of its own times.
            QString script = QStringLiteral("set -e\n");
            for (int i = 0; i < rounds; ++i) {
                script += QStringLiteral("\"$0\" --dir \"$1\" library add \"$1/w%1-%2.mp3\" >/dev/null\n").arg(w).arg(i);
                script += QStringLiteral("\"$0\" --dir \"$1\" schedule add %1:%2:00 1 --daily >/dev/null\n")
                              .arg(10 + w)
                              .arg(i, 2, 10, QLatin1Char('0'));
            }
            auto* p = new QProcess(this);
            p->setProcessEnvironment(env(20000));
            p->start(QStringLiteral("sh"), {QStringLiteral("-c"), script, kCtl, m_dir.path()});
            procs << p;
        }
        for (QProcess* p : procs) {
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            delete p;
        }

        const QStringList numbers = ini::readSection(tml(), "Music");
        QCOMPARE(numbers.size(), 1 + writers * rounds);
        QCOMPARE(QSet<QString>(numbers.begin(), numbers.end()).size(), numbers.size());
        QSet<QString> paths;
        const ValueCipher cipher;
        for (const QString& n : numbers)
            paths.insert(cipher.decipherText(ini::readString(tml(), "Music", n, QString())));
        for (int w = 0; w < writers; ++w)
            for (int i = 0; i < rounds; ++i)
                QVERIFY(paths.contains(m_dir.filePath(QStringLiteral("w%1-%2.mp3").arg(w).arg(i))));
        const QStringList times = ini::readSection(tml(), "Time");
        QCOMPARE(times.size(), writers * rounds);
        QCOMPARE(ini::readSection(tml(), "TimeParams"), times);
    }

    // A writer that keeps the lock: the wait is bounded and then fails clearly, changing
    // nothing. Once the holder dies, the lock is free at once.
    void heldLockIsWaitedForThenRefused()
    {
        QCOMPARE(ctl({"library", "add", track("a.mp3")}).code, 0);
        const QByteArray before = fileBytes(tml());
        const QString lockFile = m_dir.filePath(".lingquan.lock");
        QVERIFY(QFile::exists(lockFile));

        QProcess holder;
        holder.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\"; flock 9; echo held; exec sleep 60"), lockFile});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));

        QElapsedTimer t;
        t.start();
        const Result r = ctl({"library", "add", track("b.mp3")}, 400);
        QCOMPARE(r.code, 1);
        QVERIFY(t.elapsed() >= 400);
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY2(r.err.contains(QStringLiteral("locked")), qPrintable(r.err));
        QCOMPARE(fileBytes(tml()), before);
        const Result s = ctl({"schedule", "add", "8:00:00", "1"}, 400);
        QCOMPARE(s.code, 1);
        QVERIFY2(s.err.contains(QStringLiteral("locked")), qPrintable(s.err));
        QCOMPARE(fileBytes(tml()), before);

        // Killed while holding it: nobody waits for a dead writer.
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        t.restart();
        QCOMPARE(ctl({"library", "add", track("b.mp3")}, 400).code, 0);
        QCOMPARE(ini::readSection(tml(), "Music"), QStringList({"1", "2"}));
    }

    // The lock file removed by hand while a write holds it: a companion that comes meanwhile
    // makes a new one and writes; the holder finds its lock gone before it replaces the file
    // and starts over from the file as it is now, so neither write is lost.
    void lockFileRemovedWhileHeld()
    {
        QCOMPARE(ctl({"library", "add", track("a.mp3")}).code, 0);
        const QString lockFile = storage::WriteLock::lockFileFor(tml());
        QVERIFY(QFile::exists(lockFile));
        // Our write reaches its new file's creation (it has read the file and holds the lock)
        // when the other program comes in.
        Result other{-2, {}, {}};
        test::HookFileLayer layer([&] {
            QFile::remove(lockFile);
            other = ctl({"schedule", "add", "9:00:00", "1"}, 400);
        });
        {
            storage::ScopedFileLayer use(layer);
            QVERIFY2(ini::Batch(tml())
                         .write("Time", "8:00:00", "1,0,1")
                         .write("TimeParams", "8:00:00", "1,1,1,0,,")
                         .commit(),
                     qPrintable(ini::lastWriteError()));
        }
        QCOMPARE(layer.hooksRun(), 1);
        QVERIFY2(other.code == 0, qPrintable(other.err));
        QCOMPARE(ini::readString(tml(), "Time", "8:00:00", "-"), QStringLiteral("1,0,1"));
        QVERIFY(ini::readString(tml(), "Time", "9:00:00", QString()).startsWith(u'1'));
        QCOMPARE(ini::readSection(tml(), "TimeParams"), QStringList({"9:00:00", "8:00:00"}));
        QVERIFY(QFile::exists(lockFile));
    }

    void numbersStayReadable_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("room above") << QStringList{"1", "2147483646"} << "2147483647";
        QTest::newRow("top taken: lowest free") << QStringList{"1", "2", "2147483647"} << "3";
        QTest::newRow("top taken, gap at 1") << QStringList{"2", "2147483647"} << "1";
        QTest::newRow("top and next below taken") << QStringList{"2147483646", "2147483647", "1"} << "2";
    }
    void numbersStayReadable()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, expected);
        const ValueCipher cipher;
        for (const QString& k : keys)
            QVERIFY(ini::writeString(tml(), "Music", k, cipher.encipherText(track(k + ".mp3"))));
        const Result r = ctl({"library", "add", track("new.mp3")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, expected + u'\t' + m_dir.filePath("new.mp3") + u'\n');
        // And the next addition still works.
        QCOMPARE(ctl({"library", "add", track("next.mp3")}).code, 0);
    }

    void pathTooLongIsRefused()
    {
        const QString longName = QString(200, u'd') + u'/' + QString(200, u'e');
        QString deep = m_dir.path();
        for (int i = 0; i < 4; ++i)
            deep += u'/' + longName; // about 1,600 bytes
        QVERIFY(QDir().mkpath(deep));
        const QString path = deep + QStringLiteral("/a.mp3");
        QVERIFY(writeFileBytes(path, "x"));
        const Result r = ctl({"library", "add", path});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("too long")), qPrintable(r.err));
        QVERIFY(!QFile::exists(tml()));
    }

    // A read-only program folder whose data file is writable: saved in place, nothing left
    // behind.
    void readOnlyFolderWritableFile()
    {
        QCOMPARE(ctl({"library", "add", track("a.mp3")}).code, 0);
        ReadOnlyGuard guard(m_dir.path());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));
        const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const Result r = ctl({"schedule", "add", "8:00:00", "1"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(ini::readString(tml(), "TimeParams", "8:00:00", QString()), QStringLiteral("1,1,1,0,,"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    void checkNamesBrokenFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: see kind
        QTest::addColumn<QString>("kind");       // "file", "folder", "fifo"
        QTest::addColumn<QString>("expected");   // part of the report
        const QByteArray good = "[Music]\r\n";
        QTest::newRow("folder") << QByteArray() << "folder" << "file cannot be read: is a folder";
        QTest::newRow("pipe") << QByteArray() << "fifo" << "file cannot be read: is not a regular file";
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE[\0T\0i\0m\0e\0]\0", 14) << "file" << "UTF-16";
        QTest::newRow("zero bytes") << QByteArray("[Time]\r\n8:00:00=1,0,1\0\0\0", 25) << "file" << "zero bytes";
        QTest::newRow("not code page 936") << QByteArray("[Time]\r\n\xFF\xFF\xFF=1\r\n") << "file"
                                           << "not code page 936 text";
        QTest::newRow("no section") << QByteArray("just some words\r\n") << "file" << "no [section] line";
        QTest::newRow("duplicate key") << QByteArray("[Time]\r\n8:00:00=1,0,\r\n8:00:00=0,0,\r\n[TimeParams]\r\n"
                                                     "8:00:00=1,1,1,0,,\r\n")
                                       << "file" << "Time\t8:00:00\tkey occurs 2 times";
        QTest::newRow("duplicate section") << QByteArray("[Time]\r\n[TimeParams]\r\n[time]\r\n") << "file"
                                           << "Time\t\tsection occurs 2 times";
        QTest::newRow("time without parameters") << QByteArray("[Time]\r\n8:00:00=1,0,\r\n") << "file"
                                                 << "TimeParams\t8:00:00\tentry has no parameter line";
    }
    void checkNamesBrokenFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        makeQuietFiles();
        if (kind == u"folder")
            QVERIFY(QDir().mkpath(tml()));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(tml()).constData(), 0644), 0);
        else
            QVERIFY(writeFileBytes(tml(), content));
        const Result r = ctl({"check"});
        QCOMPARE(r.code, 1); // and a pipe did not block it
        QVERIFY2(r.out.contains(expected), qPrintable(r.out));
    }

    // A parameter line that does not fit its entry (folders where the entry holds files).
    void checkNamesParametersThatDoNotFit()
    {
        makeQuietFiles();
        QVERIFY(QDir().mkpath(m_dir.filePath("bells")));
        QCOMPARE(ctl({"library", "add", track("a.mp3"), m_dir.filePath("bells")}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "8:00:00", "1"}).code, 0);
        QCOMPARE(ctl({"schedule", "add", "9:00:00", "2"}).code, 0);
        QCOMPARE(ctl({"check"}).code, 0);
        QVERIFY(ini::writeString(tml(), "TimeParams", "8:00:00", "1,2,1,0,,"));
        const Result r = ctl({"check"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains("8:00:00\tparameter line says folders but library number 1 is a file"), qPrintable(r.out));
        QVERIFY(!r.out.contains("9:00:00"));
    }

    // Many duplicates are counted, not listed one by one.
    void checkCountsManyDuplicates()
    {
        makeQuietFiles();
        QByteArray content = "[Holiday]\r\n";
        for (int i = 0; i < 5000; ++i)
            content += "1-1=1-2\r\n";
        QVERIFY(writeFileBytes(m_dir.filePath("Config.ini"), content));
        const Result r = ctl({"check"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains("Holiday\t1-1\tkey occurs 5000 times"), qPrintable(r.out.left(400)));
        QVERIFY(r.out.count(u'\n') < 50);
    }
};

QTEST_GUILESS_MAIN(TestDataFiles)
#include "tst_datafiles.moc"
