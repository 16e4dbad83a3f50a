// The schedule page's list follows every change of the data files at once, however it was made:
// the console keeps the rendered table between requests, and a kept table must never outlive
// the lists it was made from.
#include "WebFixture.h"

#include "tests/support/Files.h"

#include <QFile>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace lq;
using namespace lq::test;

namespace {

constexpr int kEntries = 450; // three pages of 200

QString keyOf(int i)
{
    // Hours are unpadded and minutes padded to two digits, so i=65 gives "1:05:00" and i=449 gives
    // "7:29:00". Every key therefore ends in ":00".
    return QStringLiteral("%1:%2:00").arg(i / 60).arg(i % 60, 2, 10, QChar(u'0'));
}

// The row of an entry as the list shows it: its time, its track's file name, its repeat count.
QString row(const QString& key, const QString& track, const QString& repeat)
{
    return QStringLiteral(">%1</a></td><td>%2</td><td>%3</td>").arg(key, track, repeat);
}

// Rewrites the file in place, keeping its size, inode and modification time to the nanosecond:
// only its change time and its bytes tell.
bool rewriteKeepingStamp(const QString& path, const QByteArray& from, const QByteArray& to)
{
    struct stat st
    {
    };
    const QByteArray native = QFile::encodeName(path);
    // Equal lengths keep the file size unchanged. A path that cannot be stat'ed fails before
    // anything is written.
    if (from.size() != to.size() || ::stat(native.constData(), &st) != 0)
        return false;
    QByteArray bytes = fileBytes(path);
    // Exactly one match is required, so the replacement is unambiguous and the test fails loudly
    // if the expected line is missing.
    if (bytes.count(from) != 1)
        return false;
    bytes.replace(from, to);
    QFile f(path);
    // ReadWrite does not truncate, so writing the same number of bytes overwrites the file through
    // the same inode.
    if (!f.open(QIODevice::ReadWrite) || f.write(bytes) != bytes.size() || !f.flush())
        return false;
    f.close();
    // These are the access and modification times captured before the write. Restoring them leaves
    // only the change time, which utimensat itself updates, as evidence of the edit.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

// Replaces the file by renaming another of the same size over it, as an outside writer does.
bool replaceByRename(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QByteArray bytes = fileBytes(path);
    if (from.size() != to.size() || bytes.count(from) != 1)
        return false;
    bytes.replace(from, to);
    // The rename gives the list file a new inode, while its size stays the same as before.
    const QString temp = path + QStringLiteral(".new");
    return writeFileBytes(temp, bytes) &&
           std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

class TstWebScheduleList : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Console> m_console;
    std::unique_ptr<Browser> m_admin;

    QString file() const { return m_console->folder.timeMusicList(); }
    QString track(const char* name) const { return m_console->dir.filePath(QLatin1String(name)); }

    // A missing or non-200 reply becomes a marker string, so the following contains() checks fail
    // instead of dereferencing an empty result.
    QString page(const QString& path)
    {
        auto r = m_admin->get(path);
        return r && r->status == 200 ? QString::fromStdString(r->body) : QStringLiteral("<no page>");
    }

private slots:
    // Each test gets a fresh console with an admin user. Track 1 points at a.wav, and 450
    // Time/TimeParams pairs are written in one batch commit. Entries 0..199 fall on the first
    // page, 200..399 on the second, and 400..449 on the third.
    void init()
    {
        m_console = std::make_unique<Console>();
        putUser(m_console->folder, QStringLiteral("admin"), QStringLiteral("s3cret!"), QStringLiteral("1"), QString());
        ini::writeEncryptedString(file(), QStringLiteral("Music"), QStringLiteral("1"), track("a.wav"));
        ini::Batch batch(file());
        for (int i = 0; i < kEntries; ++i) {
            batch.write(QStringLiteral("Time"), keyOf(i), QStringLiteral("1,0,1"));
            batch.write(QStringLiteral("TimeParams"), keyOf(i), QStringLiteral("1,1,1,0,,"));
        }
        QVERIFY(batch.commit());
        QVERIFY(m_console->start());
        m_admin = std::make_unique<Browser>(m_console->port());
        // A successful login answers with a 303 redirect.
        QCOMPARE(m_admin->login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
    }
    // The browser is released before the console it talks to.
    void cleanup()
    {
        m_admin.reset();
        m_console.reset();
    }

    // Each row gives a kind of change, the page to ask for, and text that must vanish and appear.
    // The first TimeParams field shows as the repeat column, as the rows below show.
    void theListShowsAChangeAtTheNextRequest_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString first = QStringLiteral("/schedule");
        const QString third = QStringLiteral("/schedule?page=3");
        // Entry 65 is on the first page. Entries 440 and 449 (7:20:00, 7:29:00) are on the third.
        QTest::newRow("saved through the console") << "console" << first << row("1:05:00", "a.wav", "1")
                                                   << row("1:05:00", "a.wav", "2");
        QTest::newRow("stored by another writer") << "store" << third << row("7:20:00", "a.wav", "1")
                                                  << row("7:20:00", "a.wav", "2");
        // This is the total-count text. The new key 23:59:59 lies beyond every keyOf key, so it
        // adds a 451st entry instead of replacing one.
        QTest::newRow("an entry added by another writer") << "add" << first << "（共 450 条）"
                                                          << "（共 451 条）";
        QTest::newRow("rewritten in place, size and times kept") << "in place" << first << row("0:07:00", "a.wav", "1")
                                                                  << row("0:07:00", "a.wav", "3");
        QTest::newRow("replaced by a renamed file") << "rename" << third << row("7:29:00", "a.wav", "1")
                                                    << row("7:29:00", "a.wav", "4");
        // Only the Music entry changes. The schedule entries themselves stay the same, yet their
        // row must show the new track's file name.
        QTest::newRow("its track's file changed in the library") << "library" << first << row("0:00:00", "a.wav", "1")
                                                                 << row("0:00:00", "b.wav", "1");
    }
    void theListShowsAChangeAtTheNextRequest()
    {
        QFETCH(QString, change);
        QFETCH(QString, path);
        QFETCH(QString, before);
        QFETCH(QString, after);
        // Asked twice, so that the second answer is the kept table.
        QVERIFY(page(path).contains(before));
        QVERIFY(page(path).contains(before));
        if (change == u"console") {
            // The entry is named by orig and saved as "01:05:00", but the list still shows it as
            // "1:05:00".
            auto r = m_admin->post(QStringLiteral("/schedule/save"), {{"orig", "1:05:00"}, {"time", "01:05:00"},
                                                                      {"repeat", "2"}, {"kind", "0"}, {"track", "1"}});
            QVERIFY(r);
            QCOMPARE(r->status, 303);
        } else if (change == u"store") {
            QVERIFY(ini::writeString(file(), QStringLiteral("TimeParams"), QStringLiteral("7:20:00"),
                                     QStringLiteral("2,1,1,0,,")));
        } else if (change == u"add") {
            ini::Batch batch(file());
            batch.write(QStringLiteral("Time"), QStringLiteral("23:59:59"), QStringLiteral("1,0,1"));
            batch.write(QStringLiteral("TimeParams"), QStringLiteral("23:59:59"), QStringLiteral("1,1,1,0,,"));
            QVERIFY(batch.commit());
        } else if (change == u"in place") {
            QVERIFY(rewriteKeepingStamp(file(), "0:07:00=1,1,1,0,,", "0:07:00=3,1,1,0,,"));
        } else if (change == u"rename") {
            QVERIFY(replaceByRename(file(), "7:29:00=1,1,1,0,,", "7:29:00=4,1,1,0,,"));
        } else if (change == u"library") {
            ini::writeEncryptedString(file(), QStringLiteral("Music"), QStringLiteral("1"), track("b.wav"));
        } else {
            QFAIL("unknown change");
        }
        // Requiring "before" to be gone catches a stale kept table even if "after" also appears.
        const QString now = page(path);
        QVERIFY2(now.contains(after), qPrintable(QStringLiteral("%1 not in the list").arg(after)));
        QVERIFY(!now.contains(before));
    }

    // Other phones keep asking for the pages while the file changes again and again: whatever
    // they are served meanwhile, a request made after a change has landed shows it.
    void theListFollowsChangesWhileOthersRead()
    {
        // Both reader threads share the stop flag. served counts their 200 replies together.
        std::atomic<bool> stop{false};
        std::atomic<int> served{0};
        auto reader = [&](const char* path) {
            Browser other(m_console->port());
            // A reader whose login fails just ends. The served check then depends only on the
            // other reader.
            if (other.login(QStringLiteral("admin"), QStringLiteral("s3cret!")) != 303)
                return;
            while (!stop) {
                if (auto r = other.get(QLatin1String(path)); r && r->status == 200)
                    ++served;
            }
        };
        // The destructor sets stop and joins both threads. A failing QVERIFY that returns early
        // still ends the threads before the lambda's captured locals go out of scope.
        struct Readers // stopped and joined however the checks below end
        {
            std::atomic<bool>& stop;
            std::thread a, b;
            Readers(std::atomic<bool>& s, const std::function<void(const char*)>& f)
                : stop(s), a(f, "/schedule"), b(f, "/schedule?page=2")
            {
            }
            ~Readers()
            {
                stop = true;
                a.join();
                b.join();
            }
        };
        // Using an optional lets the readers be stopped explicitly before served is checked.
        std::optional<Readers> readers;
        readers.emplace(stop, reader);
        for (int round = 1; round <= 20; ++round) {
            // Repeat runs 2..9 and then 1, so every round differs from the value before it. Round
            // 1 gives 2 against the initial 1, and round 9 gives 1 after round 8's 9.
            const QString repeat = QString::number(round % 9 + 1);
            // 0:30:00 is entry 30 on the first page, and 4:00:00 is entry 240 on the second page.
            // These are the pages the two readers keep requesting.
            QVERIFY(ini::writeString(file(), QStringLiteral("TimeParams"), QStringLiteral("0:30:00"),
                                     repeat + QStringLiteral(",1,1,0,,")));
            QVERIFY(ini::writeString(file(), QStringLiteral("TimeParams"), QStringLiteral("4:00:00"),
                                     repeat + QStringLiteral(",1,1,0,,")));
            QVERIFY2(page(QStringLiteral("/schedule")).contains(row("0:30:00", "a.wav", repeat)),
                     qPrintable(QStringLiteral("round %1").arg(round)));
            QVERIFY2(page(QStringLiteral("/schedule?page=2")).contains(row("4:00:00", "a.wav", repeat)),
                     qPrintable(QStringLiteral("round %1").arg(round)));
        }
        readers.reset();
        // This shows the readers really overlapped the writes.
        QVERIFY(served > 0); // the other readers did run alongside
    }
};

// The test runs without a GUI application.
QTEST_GUILESS_MAIN(TstWebScheduleList)
#include "tst_web_schedule_list.moc"
