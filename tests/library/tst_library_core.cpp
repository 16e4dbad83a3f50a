// The audio library: numbering, existence status, the map, removals, the count in user.dat,
// and the name rules for paths with "/" and for paths with "\" and a drive letter, which a
// data file may hold.
#include "library/core/Library.h"
#include "library/core/LibraryFile.h"
#include "platform/core/Error.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "tests/support/FakeFileLayer.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;
using test::ReadOnlyGuard;
using test::writeFileBytes;

namespace {

// Tests the Library class against a fresh program folder for each test. Entries are written
// enciphered into the Music section of the time music list file, then a Library on that folder is
// loaded. Its rows, its number-to-path map and the count it stores in user.dat are compared with
// what each addition, removal, clear or prune should leave. The put and storedCount helpers set up
// and read those files directly. Data-driven slots cover the name rules, numbering, all-or-nothing
// pruning, refusal of control characters and rereading with a deciphered cache. Failure paths use
// read-only guards or a fake file layer so that writes fail.
const QString kMusic = QStringLiteral("Music");

// Gathers each row's number in the order lib.rows() gives them, so a comparison checks both which
// numbers exist and their order.
QStringList numbers(const Library& lib)
{
    QStringList out;
    for (const Library::Row& r : lib.rows())
        out << r.number;
    return out;
}

} // namespace

// QTest runs each private slot as a test and calls init before each one and before each data row;
// a slot ending in _data feeds rows to the slot of the same name.
class TestLibraryCore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Replaced in init, so timeMusicList() and userDat() always point into the folder of the
    // running test.
    ProgramFolder m_folder;

    // Writes one entry in the same enciphered form the library stores, so load treats it as a real
    // entry; writing a number that is already there replaces its path, which the reload test
    // relies on.
    void put(const QString& number, const QString& path)
    {
        ini::writeEncryptedString(m_folder.timeMusicList(), kMusic, number, path);
    }
    QString storedCount() const
    {
        return ini::readEncryptedString(m_folder.userDat(), QStringLiteral("admin"), QStringLiteral("lib"),
                                        QStringLiteral("<none>"));
    }
    // The media folder sits outside the per-test program folders and m_tmp lives as long as the
    // test object, so files made there by one test are still there for later ones.
    QString media(const QString& rel) const { return m_tmp.path() + QStringLiteral("/media/") + rel; }

private Q_SLOTS:
    void init()
    {
        // Every path in these tests is built from m_tmp, so nothing can run if the temporary
        // directory was not created.
        QVERIFY(m_tmp.isValid());
        // A fresh program folder per test.
        static int serial = 0;
        // The counter keeps rising across tests, giving prog1, prog2 and so on, so files left in
        // one program folder never feed into the next test.
        const QString dir = m_tmp.path() + QStringLiteral("/prog") + QString::number(++serial);
        QVERIFY(QDir().mkpath(dir));
        m_folder = ProgramFolder(dir);
    }

    // A trailing "/" or "\" marks a folder path, whose folder name is the last component before
    // that separator. For a file path, the folder name is the component that holds the file. A
    // drive root or "/" is a folder with an empty name.
    void nameRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("windows folder") << "D:\\Music\\Bells\\"
                                        << ""
                                        << "Bells" << true;
        QTest::newRow("windows drive root") << "C:\\"
                                            << ""
                                            << "" << true;
        QTest::newRow("windows file") << "D:\\Music\\a.mp3"
                                      << "a.mp3"
                                      << "Music" << false;
        QTest::newRow("windows file on drive root") << "D:\\a.mp3"
                                                    << "a.mp3"
                                                    << "" << false;
        // The drive letter and colon split off even without a backslash, so nothing remains for a
        // folder name.
        QTest::newRow("drive and name without backslash") << "C:a.mp3"
                                                          << "a.mp3"
                                                          << "" << false;
        QTest::newRow("bare name") << "a.mp3"
                                   << "a.mp3"
                                   << "" << false;
        // An empty path is not a folder and yields empty names, rather than failing.
        QTest::newRow("empty") << ""
                               << ""
                               << "" << false;
        QTest::newRow("posix folder") << "/home/u/Music/"
                                      << ""
                                      << "Music" << true;
        QTest::newRow("posix root") << "/"
                                    << ""
                                    << "" << true;
        QTest::newRow("posix file") << "/home/u/Music/b.wav"
                                    << "b.wav"
                                    << "Music" << false;
        // Both separators are accepted within one path, so "/" and "\" mix freely.
        QTest::newRow("mixed separators") << "D:/Music\\Bells/"
                                          << ""
                                          << "Bells" << true;
        // Non-ASCII components are split exactly like ASCII ones.
        QTest::newRow("chinese windows path") << "D:\\音乐\\铃声\\上课.mp3"
                                              << "上课.mp3"
                                              << "铃声" << false;
        QTest::newRow("chinese folder") << "/srv/音乐/铃声/"
                                        << ""
                                        << "铃声" << true;
    }
    // These are free functions, so no Library or files are needed for the name rules.
    void nameRules()
    {
        QFETCH(QString, path);
        QFETCH(QString, file);
        QFETCH(QString, folder);
        QFETCH(bool, isFolder);
        QCOMPARE(fileNameOf(path), file);
        QCOMPARE(folderNameOf(path), folder);
        QCOMPARE(isFolderPath(path), isFolder);
    }

    // A new number is one above the highest number left in the file after the removals; gaps below
    // it are never filled. For example, 1, 2, 5, 6 with 5 and 6 removed leaves 2 as the highest,
    // so the two new files get 3 and 4. An empty file starts at 1.
    void numbering_data()
    {
        QTest::addColumn<QStringList>("existing"); // numbers already in the file
        QTest::addColumn<QStringList>("removed");  // removed before adding
        QTest::addColumn<QStringList>("expected"); // numbers after adding two files
        QTest::newRow("empty") << QStringList{} << QStringList{} << QStringList{"1", "2"};
        QTest::newRow("gap below the top")
            << QStringList{"1", "2", "5"} << QStringList{} << QStringList{"1", "2", "5", "6", "7"};
        // Removing 6 from 1, 2, 5, 6 leaves 5 as the highest, so 6 is handed out again and then 7.
        QTest::newRow("top removed comes free")
            << QStringList{"1", "2", "5", "6"} << QStringList{"6"} << QStringList{"1", "2", "5", "6", "7"};
        QTest::newRow("two top numbers removed")
            << QStringList{"1", "2", "5", "6"} << QStringList{"5", "6"} << QStringList{"1", "2", "3", "4"};
        // Removing 2 leaves 3 as the highest, so 2 stays free and the new files get 4 and 5.
        QTest::newRow("lower number removed stays free")
            << QStringList{"1", "2", "3"} << QStringList{"2"} << QStringList{"1", "3", "4", "5"};
        // The highest number is 9 even though it comes first in the file, so the new files get 10
        // and 11 and are appended after 3.
        QTest::newRow("file order is not number order")
            << QStringList{"9", "3"} << QStringList{} << QStringList{"9", "3", "10", "11"};
    }
    // Checks that the rows and the key order in the file both equal the expected list, and that
    // the map pairs the last two numbers with the paths in the order they were passed.
    void numbering()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, expected);
        for (const QString& n : existing)
            put(n, QStringLiteral("D:\\old\\") + n + QStringLiteral(".mp3"));
        Library lib(m_folder);
        lib.load();
        // remove returns true when the number was taken out.
        for (const QString& n : removed)
            QVERIFY(lib.remove(n));
        lib.addFiles({QStringLiteral("/x/a.mp3"), QStringLiteral("/x/b.mp3")});
        QCOMPARE(numbers(lib), expected);
        QCOMPARE(ini::readSection(m_folder.timeMusicList(), kMusic), expected);
        // The new files carry the numbers in the dialog's order.
        QCOMPARE(lib.musicLib().value(expected.at(expected.size() - 2)), QStringLiteral("/x/a.mp3"));
        QCOMPARE(lib.musicLib().value(expected.last()), QStringLiteral("/x/b.mp3"));
    }

    // Files take numbers in the order given, not sorted by name (c before a), and a folder added
    // afterwards takes the next number with "/" appended.
    void filesThenFolderNumberOneToFour()
    {
        Library lib(m_folder);
        lib.load();
        lib.addFiles({QStringLiteral("/m/c.mp3"), QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")});
        lib.addFolder(QStringLiteral("/m/bells"));
        QCOMPARE(lib.musicLib().lines(),
                 (QStringList{"1=/m/c.mp3", "2=/m/a.mp3", "3=/m/b.mp3", "4=/m/bells/"}));
        // Additions do not touch the count.
        QCOMPARE(storedCount(), QStringLiteral("<none>"));
    }

    // After clear, the count "0" is stored, and numbering starts again at 1 even though the old
    // numbers reached 7, because the file holds no numbers any more.
    void clearingRestartsAtOneAndStoresZero()
    {
        put("4", "/a.mp3");
        put("7", "/b.mp3");
        Library lib(m_folder);
        lib.load();
        QVERIFY(lib.clear());
        QVERIFY(lib.rows().isEmpty());
        QVERIFY(lib.musicLib().isEmpty());
        QCOMPARE(storedCount(), QStringLiteral("0"));
        lib.addFiles({QStringLiteral("/c.mp3")});
        QCOMPARE(numbers(lib), QStringList{"1"});
        // The "0" written by clear stays in place, since the addition leaves the count alone.
        QCOMPARE(storedCount(), QStringLiteral("0"));
        // The count is stored enciphered, not as plain text.
        QCOMPARE(ini::readString(m_folder.userDat(), "admin", "lib", {}).isEmpty(), false);
        QVERIFY(ini::readString(m_folder.userDat(), "admin", "lib", {}) != QStringLiteral("0"));
    }

    // Reads and adds around a library whose key listing is far longer than a fixed-size buffer
    // would hold.
    void largeLibraryLoadsWholeAndAdditionsNeverOverwrite()
    {
        // More key names than a 16384-byte listing holds: every entry must still load, and
        // additions go after the last one.
        const int count = 4000;
        // The section is built in one buffer with CRLF line ends, and each path is enciphered with
        // ValueCipher so the values read back like library output.
        const ValueCipher cipher;
        QByteArray text = "[Music]\r\n";
        for (int i = 1; i <= count; ++i)
            text += QByteArray::number(i) + '=' +
                    cipher.encipherText(QStringLiteral("/old/%1.mp3").arg(i)).toLatin1() + "\r\n";
        QFile f(m_folder.timeMusicList());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        // Confirms that the raw file really holds all 4000 keys, so any shortfall found later
        // belongs to the library.
        QCOMPARE(ini::readSection(m_folder.timeMusicList(), kMusic).size(), count);

        Library lib(m_folder);
        lib.load();
        QCOMPARE(lib.rows().size(), count);
        QCOMPARE(lib.musicLib().value(QString::number(count)), QStringLiteral("/old/%1.mp3").arg(count));
        lib.addFiles({QStringLiteral("/new/a.mp3"), QStringLiteral("/new/b.mp3")});
        const QString file = m_folder.timeMusicList();
        // Number 4000 still holds its old path, and the new files took 4001 and 4002, so no
        // addition overwrote the last loaded entry.
        QCOMPARE(ini::readEncryptedString(file, kMusic, QString::number(count), {}),
                 QStringLiteral("/old/%1.mp3").arg(count));
        QCOMPARE(ini::readEncryptedString(file, kMusic, QString::number(count + 1), {}),
                 QStringLiteral("/new/a.mp3"));
        QCOMPARE(ini::readEncryptedString(file, kMusic, QString::number(count + 2), {}),
                 QStringLiteral("/new/b.mp3"));
    }

    // Loading accepts any key, but an addition needs the highest number. The key "abc" therefore
    // makes both addFiles and addFolder throw an Error carrying the conversion message, and the
    // final comparison shows that no key was written.
    void nonNumericKeyStopsAdditions()
    {
        put("1", "/a.mp3");
        put("abc", "/b.mp3");
        Library lib(m_folder);
        lib.load();
        // Loading lists it like any other entry.
        QCOMPARE(numbers(lib), (QStringList{"1", "abc"}));
        const QStringList before = ini::readSection(m_folder.timeMusicList(), kMusic);
        try {
            lib.addFiles({QStringLiteral("/c.mp3")});
            QFAIL("addition with a non-numeric key succeeded");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("'abc' is not a valid integer value"));
        }
        try {
            lib.addFolder(QStringLiteral("/music"));
            QFAIL("addition with a non-numeric key succeeded");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("'abc' is not a valid integer value"));
        }
        QCOMPARE(ini::readSection(m_folder.timeMusicList(), kMusic), before);
    }

    // Each row's name, status and type depend on whether its path exists on disk at load. An entry
    // ending in "/" is checked as a folder, and any other entry as a file of any extension. A
    // missing entry shows its folder's name and an empty type.
    void existenceStatus()
    {
        QVERIFY(writeFileBytes(media("a.mp3"), "x"));
        QVERIFY(writeFileBytes(media("notes.txt"), "x")); // any existing file counts, whatever its extension
        QVERIFY(QDir().mkpath(media("Bells")));
        put("1", media("a.mp3"));
        put("2", media("notes.txt"));
        put("3", media("Bells/"));
        put("4", media("gone.mp3"));
        put("5", media("NoFolder/"));
        put("6", media("a.mp3/")); // a folder entry naming a file: neither exists
        // A folder once found holding a missing path still holds the next, existing one; a
        // missing folder holds nothing, nor does a file taken for a folder; links count by
        // what they point to.
        QVERIFY(writeFileBytes(media("Bells/ring.mp3"), "x"));
        put("7", media("Bells/missing.mp3"));
        put("8", media("Bells/ring.mp3"));
        put("9", media("Gone/a.mp3"));
        put("10", media("Gone/b.mp3"));
        put("11", media("a.mp3/inner.mp3"));
        // Makes two links, one to an existing file and one to a file that is never created.
        QVERIFY(QFile::link(media("a.mp3"), media("link.mp3")));
        QVERIFY(QFile::link(media("nothing.mp3"), media("dangling.mp3")));
        put("12", media("link.mp3"));
        put("13", media("dangling.mp3"));
        Library lib(m_folder);
        lib.load();
        const QList<Library::Row>& rows = lib.rows();
        QCOMPARE(rows.size(), 13);
        // Also checks that normal() is true exactly when the status is the normal text, for every
        // row.
        const auto check = [&](int i, const QString& name, const QString& status, const QString& type) {
            QCOMPARE(rows.at(i).name, name);
            QCOMPARE(rows.at(i).status, status);
            QCOMPARE(rows.at(i).type, type);
            QCOMPARE(rows.at(i).normal(), status == QStringLiteral("正常"));
        };
        check(0, "a.mp3", "正常", "音频文件");
        check(1, "notes.txt", "正常", "音频文件");
        check(2, "Bells", "正常", "目录");
        // gone.mp3 is missing, so the row shows its folder's name, media, and no type.
        check(3, "media", "目录或音频文件不存在", "");
        check(4, "NoFolder", "目录或音频文件不存在", "");
        // "a.mp3/" names an existing file as if it were a folder, so the row is missing and shows
        // the name a.mp3.
        check(5, "a.mp3", "目录或音频文件不存在", "");
        // Bells/missing.mp3 is missing even though Bells exists, while the very next row,
        // Bells/ring.mp3, is normal.
        check(6, "Bells", "目录或音频文件不存在", "");
        check(7, "ring.mp3", "正常", "音频文件");
        check(8, "Gone", "目录或音频文件不存在", "");
        check(9, "Gone", "目录或音频文件不存在", "");
        check(10, "a.mp3", "目录或音频文件不存在", "");
        check(11, "link.mp3", "正常", "音频文件");
        // The dangling link points to nothing, so it counts as missing and shows its folder's
        // name.
        check(12, "media", "目录或音频文件不存在", "");
    }

    // A folder given with or without a trailing "/" is stored with exactly one separator, and
    // adding the same folder twice keeps both numbers.
    void folderGetsSeparatorAppended()
    {
        QVERIFY(QDir().mkpath(media("Music")));
        Library lib(m_folder);
        lib.load();
        lib.addFolder(media("Music"));
        lib.addFolder(media("Music/"));
        QCOMPARE(lib.musicLib().value("1"), media("Music/"));
        QCOMPARE(lib.musicLib().value("2"), media("Music/"));
        for (const Library::Row& r : lib.rows()) {
            QCOMPARE(r.name, QStringLiteral("Music"));
            QCOMPARE(r.status, QStringLiteral("正常"));
            QCOMPARE(r.type, QStringLiteral("目录"));
        }
    }

    // "/" is stored as given, and "C:\" already ends in a separator, so nothing is appended to
    // either.
    void driveRootLikeFolders()
    {
        Library lib(m_folder);
        lib.load();
        lib.addFolder(QStringLiteral("/"));
        lib.addFolder(QStringLiteral("C:\\")); // a Windows drive root is a folder entry already
        QCOMPARE(lib.musicLib().lines(), (QStringList{"1=/", "2=C:\\"}));
        // By the name rules both roots have empty names; "/" exists and is typed as a folder,
        // while the "C:\" row is expected to be missing.
        QCOMPARE(lib.rows().at(0).name, QString());
        QCOMPARE(lib.rows().at(0).type, QStringLiteral("目录"));
        QCOMPARE(lib.rows().at(1).name, QString());
        QCOMPARE(lib.rows().at(1).status, QStringLiteral("目录或音频文件不存在"));
    }

    // Backslash paths read from a data file are loaded unchanged.
    void pathsWithBackslashesAndADriveShowTheirNames()
    {
        put("1", "D:\\Music\\a.mp3");
        put("2", "D:\\Music\\Bells\\");
        Library lib(m_folder);
        lib.load();
        // Missing here, so both show the folder name.
        QCOMPARE(lib.rows().at(0).name, QStringLiteral("Music"));
        QCOMPARE(lib.rows().at(1).name, QStringLiteral("Bells"));
        // The map keeps the stored text exactly, without converting separators.
        QCOMPARE(lib.musicLib().value("1"), QStringLiteral("D:\\Music\\a.mp3"));
    }

    // Stores a non-ASCII path, checks that it is unreadable in the raw file, and reads it back
    // through a second Library and directly through ini.
    void chinesePathRoundTrip()
    {
        const QString path = media("音乐/上课铃声.mp3");
        QVERIFY(writeFileBytes(path, "x"));
        Library lib(m_folder);
        lib.load();
        lib.addFiles({path});
        // Stored enciphered: neither the text nor its code-page-936 bytes are readable in the file.
        QFile f(m_folder.timeMusicList());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        QVERIFY(!raw.contains("media"));
        QVERIFY(!raw.contains(path.toUtf8()));
        // A second library reading the same file sees the same path.
        Library again(m_folder);
        again.load();
        QCOMPARE(again.musicLib().value("1"), path);
        QCOMPARE(again.rows().at(0).name, QStringLiteral("上课铃声.mp3"));
        QCOMPARE(again.rows().at(0).status, QStringLiteral("正常"));
        QCOMPARE(ini::readEncryptedString(m_folder.timeMusicList(), kMusic, "1", {}), path);
    }

    // Entry 2 is written plainly with an empty value. It still gets a row, with the missing status
    // and an empty name, but the map leaves number 2 out.
    void emptyPathShowsMissingWithoutMapLine()
    {
        put("1", "/a.mp3");
        QVERIFY(ini::writeString(m_folder.timeMusicList(), kMusic, "2", QString()));
        put("3", "/b.mp3");
        Library lib(m_folder);
        lib.load();
        QCOMPARE(lib.rows().size(), 3);
        QCOMPARE(lib.rows().at(1).status, QStringLiteral("目录或音频文件不存在"));
        QCOMPARE(lib.rows().at(1).name, QString());
        QCOMPARE(lib.musicLib().lines(), (QStringList{"1=/a.mp3", "3=/b.mp3"}));
    }

    // Duplicate paths in one addition are not merged, and each takes its own number.
    void samePathUnderTwoNumbers()
    {
        Library lib(m_folder);
        lib.load();
        lib.addFiles({QStringLiteral("/a.mp3"), QStringLiteral("/a.mp3")});
        QCOMPARE(lib.musicLib().lines(), (QStringList{"1=/a.mp3", "2=/a.mp3"}));
    }

    // removeAbnormal removes the rows whose status was missing at load, going by the shown status
    // rather than checking the disk again. Here that removes 2, 3 and 6. The stored count then
    // becomes 3, the number of rows left, and the map keeps only 1, 4 and 5.
    void removeAbnormalTakesAdjacentMissingEntries()
    {
        QVERIFY(writeFileBytes(media("keep1.mp3"), "x"));
        QVERIFY(writeFileBytes(media("keep2.mp3"), "x"));
        QVERIFY(writeFileBytes(media("late.mp3"), "x"));
        put("1", media("keep1.mp3"));
        put("2", media("gone1.mp3"));
        put("3", media("gone2/"));
        put("4", media("keep2.mp3"));
        put("5", media("late.mp3"));
        put("6", media("gone3.mp3"));
        Library lib(m_folder);
        lib.load();
        // Deleted after the load: still shown as normal, so it survives.
        QVERIFY(QFile::remove(media("late.mp3")));
        // The whole prune must emit changed once, not once per removed row.
        QSignalSpy spy(&lib, &Library::changed);
        QVERIFY(lib.removeAbnormal());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(numbers(lib), (QStringList{"1", "4", "5"}));
        QCOMPARE(ini::readSection(m_folder.timeMusicList(), kMusic), (QStringList{"1", "4", "5"}));
        QCOMPARE(storedCount(), QStringLiteral("3"));
        QCOMPARE(lib.musicLib().names(), (QStringList{"1", "4", "5"}));
    }

    // The removals of one prune are one write: when it fails part-way (as when the process
    // is killed or the disk is full) no entry is gone, and when it lands every one is.
    void pruneIsAllOrNothing_data()
    {
        QTest::addColumn<int>("failingRename"); // 0: none fails
        QTest::addColumn<QStringList>("left");
        // When the write lands, the missing entries 2, 3 and 5 go, leaving 1 and 4.
        QTest::newRow("the write lands") << 0 << QStringList{"1", "4"};
        // When the first rename fails, all five entries remain, both in the file and in the rows.
        QTest::newRow("the write fails") << 1 << QStringList{"1", "2", "3", "4", "5"};
    }
    void pruneIsAllOrNothing()
    {
        QFETCH(int, failingRename);
        QFETCH(QStringList, left);
        QVERIFY(writeFileBytes(media("keep1.mp3"), "x"));
        QVERIFY(writeFileBytes(media("keep2.mp3"), "x"));
        put("1", media("keep1.mp3"));
        put("2", media("gone1.mp3"));
        put("3", media("gone2.mp3"));
        put("4", media("keep2.mp3"));
        put("5", media("gone3.mp3"));
        Library lib(m_folder);
        // Set before load; the failing row then expects removeAbnormal to return false, not to
        // throw.
        lib.setCountFailureRaises(false);
        lib.load();
        test::FakeFileLayer fake;
        if (failingRename > 0)
            fake.failAt(test::FakeFileLayer::Rename, failingRename, EIO);
        bool ok = false;
        {
            // use lives only for the prune call, so the reads after the block do not go through
            // the fake.
            storage::ScopedFileLayer use(fake);
            ok = lib.removeAbnormal();
        }
        QCOMPARE(ok, failingRename == 0);
        QCOMPARE(ini::readSection(m_folder.timeMusicList(), kMusic), left);
        // The rows match the file, so a failed prune also leaves nothing removed in memory.
        QCOMPARE(numbers(lib), left);
        // The file of the library and the count beside it: one write each.
        if (failingRename == 0)
            QCOMPARE(fake.calls(test::FakeFileLayer::Rename), 2);
    }

    // A path with a control character would come back in pieces from every reader that lists
    // the library line by line or field by field: it is refused with the reason, and nothing of
    // the addition is stored.
    void pathsWithControlCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("line feed") << QStringLiteral("/m/a\nb.mp3");
        QTest::newRow("carriage return") << QStringLiteral("/m/a\rb.mp3");
        QTest::newRow("tab") << QStringLiteral("/m/a\tb.mp3");
        QTest::newRow("escape") << QStringLiteral("/m/a\x1b.mp3");
        QTest::newRow("delete") << QStringLiteral("/m/a\x7f.mp3");
        // A C1 control is refused just like the ASCII controls and DEL.
        QTest::newRow("a C1 control") << QString(QStringLiteral("/m/a") + QChar(0x85) + QStringLiteral(".mp3"));
    }
    void pathsWithControlCharactersAreRefused()
    {
        QFETCH(QString, path);
        put("1", "/a.mp3");
        Library lib(m_folder);
        lib.load();
        const QByteArray before = test::fileBytes(m_folder.timeMusicList());
        try {
            // The valid path comes first, so the byte comparison below shows that the refusal also
            // keeps the earlier valid path out of the file.
            lib.addFiles({QStringLiteral("/fine.mp3"), path});
            QFAIL("a path with a control character was stored");
        } catch (const Error&) {
            // The reason is read from lastError, which must name the control character.
            QVERIFY2(lib.lastError().contains(QStringLiteral("control character")), qPrintable(lib.lastError()));
            // The message holds no line feed even when the path contained one, so it stays on one
            // line.
            QVERIFY(!lib.lastError().contains(u'\n'));
        }
        QCOMPARE(test::fileBytes(m_folder.timeMusicList()), before);
        QCOMPARE(numbers(lib), QStringList{"1"});
    }

    // remove takes a number and removeRow takes a row index. Each removal writes the count of
    // entries left: 2 after removing 3, and then 1.
    void mapFollowsRemovals()
    {
        put("1", "/a.mp3");
        put("2", "/b.mp3");
        put("3", "/c.mp3");
        Library lib(m_folder);
        lib.load();
        QSignalSpy spy(&lib, &Library::changed);
        QVERIFY(lib.remove("3"));
        QCOMPARE(spy.count(), 1);
        // A removed number leads nowhere at once, not only after the next load.
        QVERIFY(!lib.musicLib().contains("3"));
        QCOMPARE(lib.musicLib().lines(), (QStringList{"1=/a.mp3", "2=/b.mp3"}));
        QCOMPARE(numbers(lib), (QStringList{"1", "2"}));
        QCOMPARE(storedCount(), QStringLiteral("2"));
        QVERIFY(lib.removeRow(0));
        QCOMPARE(lib.musicLib().lines(), QStringList{"2=/b.mp3"});
        QCOMPARE(storedCount(), QStringLiteral("1"));
        // A number reused by a later addition leads to the new path.
        lib.addFiles({QStringLiteral("/new.mp3")});
        QCOMPARE(lib.musicLib().value("3"), QStringLiteral("/new.mp3"));
    }

    void mapFollowsTheFileNotTheRows()
    {
        put("1", "/a.mp3");
        Library lib(m_folder);
        lib.load();
        // Someone else adds a line after the load; a removal rebuilds the map from the file.
        put("2", "/b.mp3");
        QVERIFY(lib.remove("1"));
        QCOMPARE(lib.musicLib().lines(), QStringList{"2=/b.mp3"});
        // The count comes from the file: it holds only 2 after the removal, giving 1, whereas the
        // rows loaded earlier held only 1 and would have given 0.
        QCOMPARE(storedCount(), QStringLiteral("1"));
    }

    // Each load and each real addition emits changed once, and a reload replaces both the rows and
    // the map.
    void loadEmitsChangedAndReplacesEverything()
    {
        put("1", "/a.mp3");
        Library lib(m_folder);
        QSignalSpy spy(&lib, &Library::changed);
        lib.load();
        QCOMPARE(spy.count(), 1);
        // Overwrites number 1, so the reload must show the new path in both the map and the row.
        put("1", "/changed.mp3");
        lib.load();
        QCOMPARE(lib.musicLib().value("1"), QStringLiteral("/changed.mp3"));
        QCOMPARE(lib.rows().at(0).path, QStringLiteral("/changed.mp3"));
        // With the section erased and only 8 written, the reload must drop 1 entirely.
        QVERIFY(ini::eraseSection(m_folder.timeMusicList(), kMusic));
        put("8", "/z.mp3");
        lib.load();
        QCOMPARE(numbers(lib), QStringList{"8"});
        QCOMPARE(lib.musicLib().lines(), QStringList{"8=/z.mp3"});
        lib.addFiles({QStringLiteral("/y.mp3")});
        lib.addFolder(QStringLiteral("/m/"));
        // Three loads plus one addFiles and one addFolder make five signals.
        QCOMPARE(spy.count(), 5);
    }

    // An empty file list and an empty folder act as a cancelled dialog: no signal, and the list
    // file is never created.
    void cancelledAdditionsChangeNothing()
    {
        Library lib(m_folder);
        lib.load();
        QSignalSpy spy(&lib, &Library::changed);
        lib.addFiles({});
        lib.addFolder(QString());
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QFile::exists(m_folder.timeMusicList()));
    }

    void failedAdditionRaisesAndShowsTheFile()
    {
        put("1", "/a.mp3");
        Library lib(m_folder);
        lib.load();
        // The file as well: a writable file in a read-only folder is written in place.
        ReadOnlyGuard fileGuard(m_folder.timeMusicList());
        // When the guard cannot take effect it reports why, and the test is skipped instead of
        // failed.
        if (!fileGuard.active())
            QSKIP(qPrintable(fileGuard.reason()));
        ReadOnlyGuard guard(m_folder.path());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));
        QSignalSpy spy(&lib, &Library::changed);
        try {
            lib.addFiles({QStringLiteral("/b.mp3"), QStringLiteral("/c.mp3")});
            QFAIL("a write into an unwritable folder succeeded");
        } catch (const Error& e) {
            // The Error message names the file that could not be written.
            QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + m_folder.timeMusicList());
        }
        // The failed addition leaves the rows as they were, holding only 1.
        QCOMPARE(numbers(lib), QStringList{"1"});
        // changed is still emitted once by the failed addition, even though the rows did not
        // change.
        QCOMPARE(spy.count(), 1);
    }

    void removalThatCannotWriteKeepsTheRow()
    {
        put("1", "/a.mp3");
        put("2", "/b.mp3");
        Library lib(m_folder);
        lib.load();
        // The file as well: a writable file in a read-only folder is written in place.
        ReadOnlyGuard fileGuard(m_folder.timeMusicList());
        if (!fileGuard.active())
            QSKIP(qPrintable(fileGuard.reason()));
        ReadOnlyGuard guard(m_folder.path());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));
        // Deleting an absent key is expected to succeed even under the guards.
        QVERIFY(ini::deleteKey(m_folder.timeMusicList(), kMusic, "nothing"));
        // This probe writes a new section; if it lands, the guards did not take hold, so the test
        // is skipped.
        if (ini::writeString(m_folder.timeMusicList(), "x", "y", "z"))
            QSKIP("the immutable folder still takes writes");
        // The line stays in the file, so the row and the map keep it; the count cannot be
        // written either, which raises.
        QVERIFY_THROWS_EXCEPTION(Error, lib.remove("2"));
        QCOMPARE(numbers(lib), (QStringList{"1", "2"}));
        QCOMPARE(lib.musicLib().value("2"), QStringLiteral("/b.mp3"));
        QVERIFY_THROWS_EXCEPTION(Error, lib.clear());
        QCOMPARE(numbers(lib), (QStringList{"1", "2"}));
    }

    // Only user.dat is read-only, so the removal reaches the list file and the rows, and only the
    // count write fails afterwards.
    void countWriteFailureRaisesAfterTheRemoval()
    {
        put("1", "/a.mp3");
        put("2", "/b.mp3");
        // Gives user.dat a count of 2, matching the two entries, before the guard makes it
        // read-only.
        ini::writeEncryptedInteger(m_folder.userDat(), "admin", "lib", 2);
        Library lib(m_folder);
        lib.load();
        ReadOnlyGuard guard(m_folder.userDat());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));
        QSignalSpy spy(&lib, &Library::changed);
        try {
            lib.remove("1");
            QFAIL("the count write into an unwritable user.dat succeeded");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + m_folder.userDat());
        }
        // The removal stands in the rows and map, and changed was emitted once, even though the
        // call then threw.
        QCOMPARE(numbers(lib), QStringList{"2"});
        QCOMPARE(lib.musicLib().lines(), QStringList{"2=/b.mp3"});
        QCOMPARE(spy.count(), 1);
    }

    // readLibraryEntries works on the folder alone. It lists entries in file order, not number
    // order, and returns paths as stored.
    void readerListsEntriesInFileOrder()
    {
        put("3", "/c.mp3");
        put("1", "/a.mp3");
        put("2", "D:\\b\\");
        const QList<LibraryEntry> entries = readLibraryEntries(m_folder);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0).number, QStringLiteral("3"));
        QCOMPARE(entries.at(1).path, QStringLiteral("/a.mp3"));
        QCOMPARE(entries.at(2).path, QStringLiteral("D:\\b\\"));
    }

    // A reload reuses what the read before deciphered only where the line is unchanged: an
    // item changed, removed or added in the middle reads as the file says.
    void rereadDeciphersWhatChanged_data()
    {
        QTest::addColumn<QStringList>("after"); // number=path, in file order
        QTest::newRow("unchanged") << QStringList{"1=/a.mp3", "2=/b.mp3", "3=/c.mp3"};
        QTest::newRow("one added at the end") << QStringList{"1=/a.mp3", "2=/b.mp3", "3=/c.mp3", "4=/d.mp3"};
        QTest::newRow("middle path changed") << QStringList{"1=/a.mp3", "2=/x.mp3", "3=/c.mp3"};
        QTest::newRow("middle removed") << QStringList{"1=/a.mp3", "3=/c.mp3"};
        // The paths move between numbers, so reusing deciphered values by position alone would
        // return them in the old order.
        QTest::newRow("numbers swapped") << QStringList{"1=/b.mp3", "2=/a.mp3", "3=/c.mp3"};
        // An emptied section reads as no entries, and the cache shrinks to match.
        QTest::newRow("emptied") << QStringList{};
    }
    void rereadDeciphersWhatChanged()
    {
        QFETCH(QStringList, after);
        put("1", "/a.mp3");
        put("2", "/b.mp3");
        put("3", "/c.mp3");
        // known starts empty; the first read fills its paths in file order.
        DecipheredLibrary known;
        QCOMPARE(readLibraryEntries(m_folder, &known).size(), 3);
        QCOMPARE(known.paths, (QStringList{"/a.mp3", "/b.mp3", "/c.mp3"}));

        // Each row rewrites the section from scratch after the same three-line first read.
        QVERIFY(ini::eraseSection(m_folder.timeMusicList(), kMusic));
        for (const QString& line : after)
            put(line.section(u'=', 0, 0), line.section(u'=', 1));
        QStringList got;
        for (const LibraryEntry& e : readLibraryEntries(m_folder, &known))
            got << e.number + u'=' + e.path;
        QCOMPARE(got, after);
        // The cache keeps one path per entry of the latest read, growing or shrinking with it.
        QCOMPARE(known.paths.size(), after.size());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestLibraryCore)
#include "tst_library_core.moc"
