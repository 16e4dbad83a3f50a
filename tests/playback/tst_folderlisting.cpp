/*
 * Checks listDirFiles against real temporary folders: which names a filter takes, that only the
 * plain files of the one folder are listed, how the returned paths are joined, and how the numeric
 * keys follow the order in which the system enumerates entries. rawEntries reads that order
 * straight from readdir, so the expected keys can be rebuilt apart from the code under test. Each
 * test makes its own QTemporaryDir, which is removed when it goes out of scope.
 */
#include "playback/core/Player.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>

using lq::listDirFiles;
using lq::NameValueList;

namespace {

bool touch(const QString& path)
{
    // Opening for writing creates an empty file or truncates an existing one; the QFile closes it
    // on return.
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

// The folder's entries as the operating system enumerates them, "." and ".." included.
QStringList rawEntries(const QString& folder)
{
    QStringList names;
    // Names go through Qt's file name encoding both ways, as QFile itself does.
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    // A missing or unreadable folder yields an empty list.
    if (!d)
        return names;
    while (dirent* e = ::readdir(d))
        names << QFile::decodeName(e->d_name);
    ::closedir(d);
    return names;
}

} // namespace

class TestFolderListing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filterRule_data();
    void filterRule();
    void listsOneFolder();
    void keysFollowTheEnumeration();
    void emptyFilterTakesEveryFile();
    void missingFolderGivesNothing();
};

// The rule read off these rows: the part of the name from its last dot must be a leading piece of
// the filter, compared case-sensitively. So .mp and .m are taken, while .MP3, .mp4 and a name
// without a dot are not. An empty filter takes every name.
void TestFolderListing::filterRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("taken");
    QTest::newRow("lower-case mp3") << "bell.mp3"
                                    << ".mp3" << true;
    QTest::newRow("upper-case MP3") << "bell.MP3"
                                    << ".mp3" << false;
    QTest::newRow("mixed case Mp3") << "bell.Mp3"
                                    << ".mp3" << false;
    QTest::newRow("wav") << "bell.wav"
                         << ".mp3" << false;
    QTest::newRow("no extension") << "bell"
                                  << ".mp3" << false;
    QTest::newRow("last dot counts") << "bell.mp3.txt"
                                     << ".mp3" << false;
    QTest::newRow("piece .mp") << "bell.mp"
                               << ".mp3" << true;
    QTest::newRow("piece .m") << "bell.m"
                              << ".mp3" << true;
    QTest::newRow("not a piece .mp4") << "bell.mp4"
                                      << ".mp3" << false;
    QTest::newRow("hidden mp3") << ".bell.mp3"
                                << ".mp3" << true;
    QTest::newRow("name is only the extension") << ".mp3"
                                                << ".mp3" << true;
    QTest::newRow("empty filter takes all") << "bell"
                                            << "" << true;
    QTest::newRow("Chinese name") << "上课铃.mp3"
                                  << ".mp3" << true;
}

void TestFolderListing::filterRule()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(touch(dir.filePath(name)));
    // The listed value must be the folder and the name joined by exactly one slash, as filePath
    // builds it.
    const NameValueList list = listDirFiles(dir.path(), filter);
    QCOMPARE(list.count(), taken ? 1 : 0);
    if (taken)
        QCOMPARE(list.valueAt(0), dir.path() + "/" + name);
}

void TestFolderListing::listsOneFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + "/"; // library folder paths end in a separator
    for (const char* name : {"a.mp3", "b.MP3", "c.wav", ".hidden.mp3", "notes"})
        QVERIFY(touch(folder + name));
    QVERIFY(QDir(folder).mkdir("sub"));
    // A folder whose name passes the filter must still be left out, as must the file inside sub:
    // the listing takes no directories and does not descend.
    QVERIFY(QDir(folder).mkdir("folder.mp3"));
    QVERIFY(touch(folder + "sub/inner.mp3"));

    const NameValueList list = listDirFiles(folder, ".mp3");
    QStringList paths;
    for (int i = 0; i < list.count(); ++i)
        paths << list.valueAt(i);
    // Sorted because the listing follows enumeration order, which the system does not fix.
    paths.sort();
    // Joined with a separator of its own: doubled after a folder path that ends in one.
    QCOMPARE(paths, QStringList({folder + "/.hidden.mp3", folder + "/a.mp3"}));
    for (const QString& p : paths)
        QVERIFY2(QFile::exists(p), qPrintable(p));
}

void TestFolderListing::keysFollowTheEnumeration()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 12; ++i) {
        QVERIFY(touch(dir.filePath(QStringLiteral("t%1.mp3").arg(i))));
        QVERIFY(touch(dir.filePath(QStringLiteral("t%1.wav").arg(i))));
    }
    QVERIFY(QDir(dir.path()).mkdir("sub"));

    // What the rule gives for the system's own enumeration order: the first returned entry
    // takes 1 when taken, every later taken file the next number ("." first: files from 2).
    NameValueList expected;
    const QStringList raw = rawEntries(dir.path());
    // 24 files, sub, and the . and .. entries.
    QCOMPARE(raw.size(), 12 * 2 + 3);
    int counter = 1;
    for (int i = 0; i < raw.size(); ++i) {
        // For these names endsWith picks the same entries as the filter: ., .. and sub never end
        // in .mp3.
        if (!raw.at(i).endsWith(".mp3"))
            continue;
        // Example: a raw order of ., .., t0.wav, t3.mp3, t1.mp3 gives t3.mp3 the key 2 and t1.mp3
        // the key 3; only an .mp3 enumerated first would get 1.
        if (i > 0)
            ++counter;
        expected.append(QString::number(counter), dir.path() + "/" + raw.at(i));
    }

    const NameValueList list = listDirFiles(dir.path(), ".mp3");
    QCOMPARE(list.lines(), expected.lines());
    // Keys rise strictly with list position.
    for (int i = 1; i < list.count(); ++i)
        QVERIFY(list.nameAt(i).toInt() > list.nameAt(i - 1).toInt());
}

void TestFolderListing::emptyFilterTakesEveryFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* name : {"a.mp3", "b.wav", "c", ".d"})
        QVERIFY(touch(dir.filePath(name)));
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    // The empty filter also takes c and .d but not the sub folder, so the count is four.
    QCOMPARE(listDirFiles(dir.path(), QString()).count(), 4);
}

void TestFolderListing::missingFolderGivesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(listDirFiles(dir.filePath("gone"), ".mp3").isEmpty());
    // An empty path gives the same empty result as a missing folder.
    QVERIFY(listDirFiles(QString(), ".mp3").isEmpty());
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
