// The settings store: byte-exact file contents after sequences of operations, the reading rules
// of the profile format, limits, bad input, failed writes and freshness of the parsed copy.
#include "storage/ini/Codec.h"
#include "storage/ini/IniBytes.h"
#include "storage/ini/SectionView.h"
#include "storage/ini/IniStore.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/time.h>

using namespace lq;
using test::fileBytes;
using test::ReadOnlyGuard;
using test::writeFileBytes;

namespace {

// Byte string literal with embedded NUL bytes.
template <std::size_t N> QByteArray raw(const char (&s)[N])
{
    // N counts the literal's terminating NUL as well, so N - 1 is the length that was typed, and
    // building from a pointer and size keeps embedded NULs that a plain const char* constructor
    // would stop at: raw("a\0b") has N = 4 and gives three bytes.
    return QByteArray(s, qsizetype(N - 1));
}

// Gives the file's inode number. Tests compare it before and after an operation to tell a file
// rewritten in place (same inode) from one replaced by a new file through a rename (new inode).
ino_t inodeOf(const QString& path)
{
    // Zero-initialised, so if stat fails the function returns inode 0 rather than reading an unset
    // field.
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

// GBK bytes of a few characters, written out so the expectations do not depend on our codec.
const QByteArray kZhangSan("\xD5\xC5\xC8\xFD"); // 张三
// Text form of kZhangSan. Tests write one form and expect the other, so both the encoding to GBK
// and the decoding from it are checked.
const QString kZhangSanText = QStringLiteral("张三");
// A section name built from this character has "]" as its second byte. A header scan that does not
// skip trail bytes would end the name early.
const QByteArray kTrailRightBracket("\x81\x5D"); // 乚: second byte is "]"
const QString kTrailRightBracketText = QStringLiteral("乚");
// This constant and the next differ only in the case of their ASCII trail byte. They check that
// case folding never reaches into a double-byte character.
const QString kTrailUpperA = QStringLiteral("丄"); // 0x81 0x41: second byte is "A"
const QString kTrailLowerA = QStringLiteral("乤"); // 0x81 0x61: second byte is "a"

} // namespace

// Each test takes a new file name from freshPath. A parsed copy the store keeps for one path
// therefore never carries over into another case. The shared temporary folder removes everything
// when the object is destroyed.
class TestIniStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Incremented before each use, so the first fresh file is f1.ini. It also numbers the folders
    // and relative paths made in single tests.
    int m_serial = 0;

    QString freshPath() { return m_dir.filePath(QStringLiteral("f%1.ini").arg(++m_serial)); }

private slots:
    // If the temporary folder could not be made, every path below would point nowhere. Failing
    // here stops the run before those misleading failures.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each operation is "w|section|key|value", "d|section|key" or "e|section"; all must succeed.
    void sequences_data()
    {
        // false means the file is not created before the operations run, so the first operation
        // must create it.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("first write creates the file")
            << false << QByteArray() << QStringList{"w|base|AutoStart|0"}
            << QByteArray("[base]\r\nAutoStart=0\r\n");
        // The second and third writes match the section case-insensitively. The header keeps the
        // spelling of the first write, and "autostart" rewrites the existing AutoStart line
        // without respelling its key.
        QTest::newRow("base and Base meet in one section, first case kept")
            << false << QByteArray()
            << QStringList{"w|base|AutoStart|0", "w|Base|Shotdown|1", "w|BASE|autostart|1"}
            << QByteArray("[base]\r\nAutoStart=1\r\nShotdown=1\r\n");
        QTest::newRow("rewrite keeps the key spelling of the file")
            << true << QByteArray("[Week]\r\nSaturday=0\r\n") << QStringList{"w|week|SaturDay|1"}
            << QByteArray("[Week]\r\nSaturday=1\r\n");
        // Only the rewritten line loses its indentation and blanks and gets a CR LF end, even
        // though the file uses LF. The comment, the other key, the blank line and the open last
        // line of B keep their bytes.
        QTest::newRow("rewrite touches only its own line")
            << true << QByteArray("; top\n[A]\n  k1 = v1 \nk2=v2\n\n[B]\nx=1") << QStringList{"w|A|K1|new"}
            << QByteArray("; top\n[A]\nk1=new\r\nk2=v2\n\n[B]\nx=1");
        // The new key goes before the blank line that separates A from B, not at the end of A's
        // span.
        QTest::newRow("new key after the last non-blank line of its section")
            << true << QByteArray("[A]\r\nk=1\r\n\r\n[B]\r\nx=1\r\n") << QStringList{"w|a|n|2"}
            << QByteArray("[A]\r\nk=1\r\nn=2\r\n\r\n[B]\r\nx=1\r\n");
        QTest::newRow("a comment of the section counts as its last line")
            << true << QByteArray("[A]\r\nk=1\r\n; note\r\n\r\n[B]\r\n") << QStringList{"w|A|n|2"}
            << QByteArray("[A]\r\nk=1\r\n; note\r\nn=2\r\n\r\n[B]\r\n");
        QTest::newRow("new key into an empty section goes after its header")
            << true << QByteArray("[A]\r\n\r\n[B]\r\nx=1\r\n") << QStringList{"w|A|n|2"}
            << QByteArray("[A]\r\nn=2\r\n\r\n[B]\r\nx=1\r\n");
        // The last line has no line end, so a CR LF is added to it before the new key's line.
        QTest::newRow("new key after a last line without line end")
            << true << QByteArray("[A]\r\nk=1") << QStringList{"w|A|n|2"}
            << QByteArray("[A]\r\nk=1\r\nn=2\r\n");
        // Even in an LF file, the open last line is closed with CR LF, the line end every new line
        // gets.
        QTest::newRow("new section at the end, open last line closed first")
            << true << QByteArray("[A]\nk=1") << QStringList{"w|B|x|y"}
            << QByteArray("[A]\nk=1\r\n[B]\r\nx=y\r\n");
        QTest::newRow("new section after blank lines without a blank line of its own")
            << true << QByteArray("[A]\r\nk=1\r\n\r\n") << QStringList{"w|B|x|y"}
            << QByteArray("[A]\r\nk=1\r\n\r\n[B]\r\nx=y\r\n");
        QTest::newRow("empty file") << true << QByteArray() << QStringList{"w|A|k|v"}
                                    << QByteArray("[A]\r\nk=v\r\n");
        // Lone CR counts as a line end, so k is found. Only the rewritten line changes and gets CR
        // LF; the other lone CRs remain.
        QTest::newRow("lone CR line ends stay")
            << true << QByteArray("[A]\rk=1\r[B]\rx=2\r") << QStringList{"w|A|k|9"}
            << QByteArray("[A]\rk=9\r\n[B]\rx=2\r");
        QTest::newRow("empty value is written as key=")
            << true << QByteArray("[A]\r\nk=1\r\n") << QStringList{"w|A|k|", "w|A|m|"}
            << QByteArray("[A]\r\nk=\r\nm=\r\n");
        QTest::newRow("value with blanks and quotes written as given")
            << true << QByteArray() << QStringList{"w|A|k| a \"b\" "} << QByteArray("[A]\r\nk= a \"b\" \r\n");
        // The "b=2\n" line goes together with its LF. The CR LF after it is a blank line of its
        // own and stays.
        QTest::newRow("delete removes the key's line only")
            << true << QByteArray("[A]\r\na=1\r\nb=2\n\r\nc=3\r\n") << QStringList{"d|a|B"}
            << QByteArray("[A]\r\na=1\r\n\r\nc=3\r\n");
        QTest::newRow("delete a last line without line end")
            << true << QByteArray("[A]\r\na=1\r\nb=2") << QStringList{"d|A|b"}
            << QByteArray("[A]\r\na=1\r\n");
        // Only the first of the two k lines is removed. The second becomes the one that reads.
        QTest::newRow("delete the first of duplicate keys")
            << true << QByteArray("[A]\r\nk=1\r\nk=2\r\n") << QStringList{"d|A|k"}
            << QByteArray("[A]\r\nk=2\r\n");
        QTest::newRow("erase a section in the middle")
            << true << QByteArray("[A]\r\na=1\r\n\r\n[B]\r\n; c\r\nb=2\r\n\r\n[C]\r\nc=3\r\n")
            << QStringList{"e|b"} << QByteArray("[A]\r\na=1\r\n\r\n[C]\r\nc=3\r\n");
        QTest::newRow("erase the last section") << true << QByteArray("[A]\r\na=1\r\n[B]\r\nb=2")
                                                << QStringList{"e|B"} << QByteArray("[A]\r\na=1\r\n");
        // After the erase, Time no longer exists, so the write appends a new header at the end,
        // after Other.
        QTest::newRow("erase then write recreates at the end")
            << true << QByteArray("[Time]\r\n8:00:00=1,0,1\r\n[Other]\r\nx=1\r\n")
            << QStringList{"e|time", "w|Time|9:00:00|1,0,2"}
            << QByteArray("[Other]\r\nx=1\r\n[Time]\r\n9:00:00=1,0,2\r\n");
        QTest::newRow("duplicate keys: the first is rewritten")
            << true << QByteArray("[A]\r\nk=1\r\nk=2\r\n") << QStringList{"w|A|K|3"}
            << QByteArray("[A]\r\nk=3\r\nk=2\r\n");
        QTest::newRow("duplicate sections: the first is used")
            << true << QByteArray("[A]\r\nk=1\r\n[B]\r\n[a]\r\nk=2\r\n") << QStringList{"w|A|k|5", "w|A|n|6"}
            << QByteArray("[A]\r\nk=5\r\nn=6\r\n[B]\r\n[a]\r\nk=2\r\n");
        QTest::newRow("Chinese key stored as GBK bytes")
            << true << QByteArray("[UserList]\r\n") << QStringList{"w|UserList|" + kZhangSanText + "|x"}
            << QByteArray("[UserList]\r\n" + kZhangSan + "=x\r\n");
        QTest::newRow("Chinese key rewritten in place")
            << true << QByteArray("[UserList]\r\n" + kZhangSan + "=x\r\nb=1\r\n")
            << QStringList{"w|userlist|" + kZhangSanText + "|yy"}
            << QByteArray("[UserList]\r\n" + kZhangSan + "=yy\r\nb=1\r\n");
        // If the header scan took the trail "]" as the end of the name, the second write would not
        // find the section and would add a second header.
        QTest::newRow("section name whose trail byte is a bracket")
            << false << QByteArray()
            << QStringList{"w|" + kTrailRightBracketText + "|k|1", "w|" + kTrailRightBracketText + "|m|2"}
            << QByteArray("[" + kTrailRightBracket + "]\r\nk=1\r\nm=2\r\n");
        // The byte order mark stays in front of the first header, and the header is still found
        // through it.
        QTest::newRow("byte order mark stays, first section still found")
            << true << QByteArray("\xEF\xBB\xBF[Base]\r\nk=1\r\n") << QStringList{"w|base|k|2", "w|Base|n|3"}
            << QByteArray("\xEF\xBB\xBF[Base]\r\nk=2\r\nn=3\r\n");
        // The k line above all headers belongs to no section. Writing k in A therefore adds a new
        // line instead of rewriting it.
        QTest::newRow("keys before any section are not in any section")
            << true << QByteArray("k=1\r\n[A]\r\n") << QStringList{"w|A|k|2"}
            << QByteArray("k=1\r\n[A]\r\nk=2\r\n");
        // A line without "=" is no key even when its text equals the key name, so the write
        // appends nonsense=2 at the end of A.
        QTest::newRow("a line without = is kept and skipped")
            << true << QByteArray("[A]\r\nnonsense\r\nk=1\r\n") << QStringList{"w|A|nonsense|2"}
            << QByteArray("[A]\r\nnonsense\r\nk=1\r\nnonsense=2\r\n");
    }

    // Runs the operations in order, fails on the first that reports failure, and then compares the
    // whole file byte for byte, line ends included.
    void sequences()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QStringList, ops);
        QFETCH(QByteArray, after);

        const QString path = freshPath();
        if (exists)
            QVERIFY(writeFileBytes(path, before));
        for (const QString& op : ops) {
            // Splitting "w|A|k|" gives four parts, the last one empty, so p[3] carries an empty
            // value. Delete and erase lines give three and two parts.
            const QStringList p = op.split(u'|');
            bool ok = false;
            // Any first field other than "w" or "d" is taken as an erase.
            if (p[0] == u"w")
                ok = ini::writeString(path, p[1], p[2], p[3]);
            else if (p[0] == u"d")
                ok = ini::deleteKey(path, p[1], p[2]);
            else
                ok = ini::eraseSection(path, p[1]);
            QVERIFY2(ok, qPrintable(op));
        }
        // The filter below matches names that contain the file's name followed by a dot, such as a
        // leftover "f3.ini.something" beside f3.ini.
        QCOMPARE(fileBytes(path), after);
        // No temporary files are left beside it.
        QCOMPARE(
            QDir(m_dir.path()).entryList({"f*"}, QDir::Files).filter(QFileInfo(path).fileName() + '.').size(),
            0);
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Rows that expect def assert that the lookup found nothing. Rows that expect "" assert
        // that a present but empty value is not mistaken for a missing one.
        const QString def = QStringLiteral("<default>");
        QTest::newRow("case-insensitive names") << QByteArray("[Base]\r\nAutoStart=0\r\n") << "bAsE"
                                                << "AUTOSTART"
                                                << "0";
        QTest::newRow("blanks trimmed") << QByteArray("[ A ]\r\n \tk  =  v 1 \t\r\n") << "A"
                                        << "k"
                                        << "v 1";
        QTest::newRow("blank value reads empty") << QByteArray("[A]\r\nk=   \r\n") << "A"
                                                 << "k"
                                                 << "";
        QTest::newRow("empty value is not the default") << QByteArray("[A]\r\nk=\r\n") << "A"
                                                        << "k"
                                                        << "";
        QTest::newRow("double quotes removed") << QByteArray("[A]\r\nk= \"x y\" \r\n") << "A"
                                               << "k"
                                               << "x y";
        QTest::newRow("single quotes removed") << QByteArray("[A]\r\nk='q'\r\n") << "A"
                                               << "k"
                                               << "q";
        // Quotes are removed only when the same quote character both opens and closes the value.
        // This row and the next two keep their quote characters.
        QTest::newRow("unbalanced quote kept") << QByteArray("[A]\r\nk=\"x\r\n") << "A"
                                               << "k"
                                               << "\"x";
        QTest::newRow("mixed quotes kept") << QByteArray("[A]\r\nk=\"x'\r\n") << "A"
                                           << "k"
                                           << "\"x'";
        // A single quote character is both the first and the last character, yet it stays.
        // Stripping needs at least two characters.
        QTest::newRow("lone quote kept") << QByteArray("[A]\r\nk=\"\r\n") << "A"
                                         << "k"
                                         << "\"";
        QTest::newRow("first = splits") << QByteArray("[A]\r\na=b=c\r\n") << "A"
                                        << "a"
                                        << "b=c";
        QTest::newRow("line without =") << QByteArray("[A]\r\nk\r\n") << "A"
                                        << "k" << def;
        QTest::newRow("comment line") << QByteArray("[A]\r\n;k=1\r\n") << "A"
                                      << "k" << def;
        // After its leading blanks the line is still a comment. Not even the trimmed name ";k"
        // reads as a key.
        QTest::newRow("indented comment line") << QByteArray("[A]\r\n  ;k=1\r\n") << "A"
                                               << ";k" << def;
        QTest::newRow("hash is no comment") << QByteArray("[A]\r\n#k=1\r\n") << "A"
                                            << "#k"
                                            << "1";
        QTest::newRow("no inline comments") << QByteArray("[A]\r\nx=1 ; c\r\n") << "A"
                                            << "x"
                                            << "1 ; c";
        // "[B" has no closing bracket, so it is no header. m=2 therefore still belongs to A.
        QTest::newRow("unclosed [ stays in the section above")
            << QByteArray("[A]\r\nk=1\r\n[B\r\nm=2\r\n") << "A"
            << "m"
            << "2";
        // The header "[a]b]x" names the section "a]b": the name runs to the last "]" and the "x"
        // after it is dropped. The lookup "A]B" matches it case-insensitively.
        QTest::newRow("name ends at the last ]") << QByteArray("[a]b]x\r\nk=1\r\n") << "A]B"
                                                 << "k"
                                                 << "1";
        QTest::newRow("keys before any section") << QByteArray("k=1\r\n[A]\r\n") << "A"
                                                 << "k" << def;
        QTest::newRow("LF line ends") << QByteArray("[A]\nk=1\n[B]\nk=2\n") << "b"
                                      << "k"
                                      << "2";
        QTest::newRow("lone CR line ends") << QByteArray("[A]\rk=1\r[B]\rk=2") << "B"
                                           << "k"
                                           << "2";
        QTest::newRow("CR LF is one line end") << QByteArray("[A]\r\n\r\nk=1\r\n") << "A"
                                               << "k"
                                               << "1";
        QTest::newRow("last line without line end") << QByteArray("[A]\r\nk=last") << "A"
                                                    << "k"
                                                    << "last";
        QTest::newRow("duplicate key: first wins") << QByteArray("[A]\r\nk=1\r\nK=2\r\n") << "A"
                                                   << "k"
                                                   << "1";
        // "[a]" is the same section as "[A]" by case. Only the first is read, so k in the second
        // copy is not found.
        QTest::newRow("duplicate section: first wins") << QByteArray("[A]\r\nx=1\r\n[a]\r\nk=2\r\n") << "A"
                                                       << "k" << def;
        QTest::newRow("missing section") << QByteArray("[A]\r\nk=1\r\n") << "B"
                                         << "k" << def;
        QTest::newRow("Chinese key") << QByteArray("[UserList]\r\n" + kZhangSan + "=rec\r\n") << "userlist"
                                     << kZhangSanText << "rec";
        QTest::newRow("Chinese value") << QByteArray("[A]\r\nk=" + kZhangSan + "\r\n") << "A"
                                       << "k" << kZhangSanText;
        // The stored name is a double-byte letter and the lookup uses another case form of it.
        // Folding does not join them, so the default comes back.
        QTest::newRow("full-width letters are not folded")
            << QByteArray("[A]\r\n\xA3\xC1=1\r\n") << "A" << QStringLiteral("ａ") << def;
        // The stored key is 0x81 followed by "A". A lookup whose trail byte is "a" misses it,
        // because folding is not applied inside a double-byte character.
        QTest::newRow("a trail byte is never folded") << QByteArray("[A]\r\n\x81"
                                                                    "A=1\r\n")
                                                      << "A" << kTrailLowerA << def;
        // The same file matches when the trail byte is equal, while the section is still found
        // with "a" for "A": folding does apply to the ASCII name bytes.
        QTest::newRow("a trail byte letter matches itself") << QByteArray("[A]\r\n\x81"
                                                                          "A=1\r\n")
                                                            << "a" << kTrailUpperA << "1";
        QTest::newRow("a trail byte is no bracket")
            << QByteArray("[" + kTrailRightBracket + "]\r\nk=1\r\n") << kTrailRightBracketText << "k"
            << "1";
        QTest::newRow("byte order mark skipped") << QByteArray("\xEF\xBB\xBF[Base]\r\nk=1\r\n") << "base"
                                                 << "k"
                                                 << "1";
        QTest::newRow("empty file") << QByteArray() << "A"
                                    << "k" << def;
        // The NUL does not end the value. It is read back as three characters, with the NUL in the
        // middle.
        QTest::newRow("NUL bytes in a value") << raw("[A]\r\nk=a\0b\r\n") << "A"
                                              << "k" << QString::fromLatin1("a\0b", 3);
        // The junk before "[A]" includes a bracketed line with an "=", yet the parser recovers at
        // the real header and reads k.
        QTest::newRow("after binary garbage")
            << raw("\x00\xFF\xFE\x81\r\x80[\x01]=\x9F\n[A]\nk=ok\n\xFF") << "A"
            << "k"
            << "ok";
        // A lone lead byte at the end of the file has no trail byte to pair with. It must not
        // swallow the lines before it or run past the end.
        QTest::newRow("lead byte at the very end") << QByteArray("[A]\r\nk=1\r\n\x81") << "A"
                                                   << "k"
                                                   << "1";
    }

    void reads()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString path = freshPath();
        QVERIFY(writeFileBytes(path, content));
        QCOMPARE(ini::readString(path, section, key, QStringLiteral("<default>")), expected);
    }

    // With no file, reads give defaults and empty lists, and deleting or erasing counts as success
    // because nothing is left to remove. None of these calls may create the file.
    void missingFileReadsDefaultsAndIsNotCreated()
    {
        const QString path = m_dir.filePath("absent.ini");
        QCOMPARE(ini::readString(path, "Base", "AutoStart", "1"), QString("1"));
        QVERIFY(ini::readSection(path, "Time").isEmpty());
        QVERIFY(ini::readSectionValues(path, "Time").isEmpty());
        QVERIFY(ini::deleteKey(path, "Time", "8:00:00"));
        QVERIFY(ini::eraseSection(path, "Time"));
        QVERIFY(!QFile::exists(path));
        // A folder that does not exist cannot take the file.
        QVERIFY(!ini::writeString(m_dir.filePath("no/such/folder/x.ini"), "A", "k", "v"));
    }

    // Values read back at most 2047 bytes. A 3000-byte value would come back cut, so writeString
    // refuses it and the file is never created.
    void longValueReadsAsFirst2047Bytes()
    {
        const QString path = freshPath();
        QByteArray value;
        for (int i = 0; i < 3000; ++i)
            value.append(char('a' + i % 26));
        // This store refuses to write what it could not read back whole; files written
        // elsewhere can still hold longer values.
        QVERIFY(!ini::writeString(path, "A", "k", QString::fromLatin1(value)));
        QVERIFY(!QFile::exists(path));
        QVERIFY(writeFileBytes(path, "[A]\r\nk=" + value + "\r\n"));
        QCOMPARE(ini::readString(path, "A", "k", "d"), QString::fromLatin1(value.left(2047)));
        QCOMPARE(ini::readSectionValues(path, "A").value("k"), QString::fromLatin1(value.left(2047)));
    }

    void cutNeverSplitsADoubleByteCharacter()
    {
        // 1100 × 张 is 2200 bytes: the 2047-byte cut falls after the first half of the 1024th
        // character, which is dropped whole (2046 bytes read back) instead of turning into a
        // broken character.
        const QString path = freshPath();
        // 1100 copies of the character, 2 bytes each in the local code page, for 2200 bytes of
        // value.
        const QString value(1100, QChar(0x5F20));
        QVERIFY(writeFileBytes(path, "[A]\r\nk=" + codec::toLocal8(value) + "\r\n"));
        const QString read = ini::readString(path, "A", "k", "d");
        // 1023 characters are 2046 bytes. The 2047th byte was the first half of the next character
        // and was dropped with it.
        QCOMPARE(read, value.left(1023));
        // One byte further on, the cut falls between two characters and all 2047 bytes stay.
        QVERIFY(writeFileBytes(path, "[A]\r\nk=a" + codec::toLocal8(value) + "\r\n"));
        QCOMPARE(ini::readString(path, "A", "k", "d"), "a" + value.left(1023));
        // Checks the first read, whose cut would have split a character, for a broken-character
        // placeholder.
        QVERIFY(!read.contains(QChar::ReplacementCharacter));

        // At a limit of 3 the cut would land inside the two-byte character that starts at byte 2,
        // so the result stops at 2 bytes. At 4 the character fits whole.
        QCOMPARE(ini::cutToBytes("ab\xD5\xC5", 3), QByteArray("ab"));
        QCOMPARE(ini::cutToBytes("ab\xD5\xC5", 4), QByteArray("ab\xD5\xC5"));
        // GB18030's four-byte form is kept whole as well.
        QCOMPARE(ini::cutToBytes("a\x81\x30\x81\x30z", 4), QByteArray("a"));
    }

    // A 100 KiB line without "=" and a 100 KiB value must both be read past. Keys after them and
    // the next section are still found, and the long value comes back cut to 2047 characters
    // (ASCII, so one byte each).
    void hundredKilobyteLinesLoad()
    {
        const QString path = freshPath();
        const QByteArray big(100 * 1024, 'x');
        QVERIFY(writeFileBytes(path, "[A]\r\n" + big + "\r\nk=" + big + "\r\nm=2\r\n[B]\r\nn=3"));
        QCOMPARE(ini::readString(path, "A", "m", "d"), QString("2"));
        QCOMPARE(ini::readString(path, "A", "k", "d").size(), 2047);
        QCOMPARE(ini::readString(path, "B", "n", "d"), QString("3"));
        // The long line without "=" is no key, so the listing holds only k and m.
        QCOMPARE(ini::readSection(path, "A"), (QStringList{"k", "m"}));
    }

    // Names come back in file order, with the comment and the line without "=" skipped. Values are
    // trimmed and unquoted (' x ' gives x) but otherwise left as stored, so "Qw==" is not
    // deciphered.
    void listingKeepsFileOrderAndStoredValues()
    {
        const QString path = freshPath();
        QVERIFY(writeFileBytes(
            path, "[Music]\r\n3=Qw==\r\n1= 'x' \r\n; 4=no\r\nplain\r\n2=b=c\r\n[Other]\r\n5=5\r\n"));
        QCOMPARE(ini::readSection(path, "music"), (QStringList{"3", "1", "2"}));
        const NameValueList values = ini::readSectionValues(path, "MUSIC");
        QCOMPARE(values.lines(), (QStringList{"3=Qw==", "1=x", "2=b=c"}));
    }

    // A repeated name is listed at each of its positions. Its value is always the first one in the
    // section, matched case-insensitively, so K gets 1, not 3.
    void listingRepeatsDuplicatesWithFirstValue()
    {
        const QString path = freshPath();
        QVERIFY(writeFileBytes(path, "[A]\r\nk=1\r\nx=2\r\nK=3\r\n"));
        QCOMPARE(ini::readSection(path, "A"), (QStringList{"k", "x", "K"}));
        QCOMPARE(ini::readSectionValues(path, "A").lines(), (QStringList{"k=1", "x=2", "K=1"}));
    }

    // The one-pass view of a section gives what the listing gives: the same names, each with
    // its first value, and a name's first position; nothing for a section or file not there.
    void sectionViewAgreesWithTheListing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::newRow("repeated keys, any case") << QByteArray("[A]\r\nk=1\r\nx=2\r\nK=3\r\n") << "a";
        QTest::newRow("quotes, comments, plain lines")
            << QByteArray("[Music]\r\n3=Qw==\r\n1= 'x' \r\n; 4=no\r\nplain\r\n2=b=c\r\n[Other]\r\n5=5\r\n") << "MUSIC";
        QTest::newRow("Chinese names") << codec::toLocal8(QStringLiteral("[用户]\r\n张三=1\r\n李四=2\r\n张三=3\r\n"))
                                       << QStringLiteral("用户");
        QTest::newRow("no such section") << QByteArray("[A]\r\nk=1\r\n") << "B";
        QTest::newRow("empty file") << QByteArray() << "A";
    }
    // The view and the listing are compared index by index. For a repeated name, both indexOf and
    // indexOfName must point to its first position.
    void sectionViewAgreesWithTheListing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        const QString path = freshPath();
        QVERIFY(writeFileBytes(path, content));
        const NameValueList listing = ini::readSectionValues(path, section);
        const ini::SectionView view(path, section);
        QCOMPARE(view.count(), listing.count());
        for (int i = 0; i < view.count(); ++i) {
            QCOMPARE(view.nameAt(i), listing.nameAt(i));
            QCOMPARE(view.valueAt(i), listing.valueAt(i));
            QCOMPARE(view.indexOf(view.nameAt(i)), listing.indexOfName(listing.nameAt(i)));
        }
        QCOMPARE(view.indexOf(QStringLiteral("nobody")), -1);
        QVERIFY(!view.contains(QStringLiteral("nobody")));
        // A view of a file that does not exist is empty and finds nothing.
        const ini::SectionView missing(m_dir.filePath(QStringLiteral("absent.ini")), section);
        QCOMPARE(missing.count(), 0);
        QCOMPARE(missing.indexOf(QStringLiteral("k")), -1);
    }

    void listingGoesPast16384Bytes()
    {
        // 15-byte names take 16 bytes each with a terminator: a listing through a buffer of
        // kMaxSectionListBytes would stop after 1024 of them and lose the rest; every one must
        // be listed.
        const QString path = freshPath();
        QByteArray content("[A]\r\n");
        // 100000000000000 + i has 15 digits for every i below 1100, so each name takes 16 bytes
        // with its terminator, 17600 in all.
        for (int i = 0; i < 1100; ++i)
            content += QByteArray::number(100000000000000LL + i) + "=v\r\n";
        QVERIFY(writeFileBytes(path, content));
        // Makes sure the names really overflow the buffer size; otherwise the test would prove
        // nothing.
        QVERIFY(1100 * 16 > ini::kMaxSectionListBytes);
        const QStringList names = ini::readSection(path, "A");
        QCOMPARE(names.size(), 1100);
        QCOMPARE(names.last(), QString::number(100000000000000LL + 1099));
        QCOMPARE(ini::readSectionValues(path, "A").count(), 1100);
        // Every key still reads by name.
        QCOMPARE(ini::readString(path, "A", QString::number(100000000000000LL + 1099), "d"), QString("v"));
    }

    // The name is stored as GBK bytes, found again through a differently cased section name,
    // listed as text, and removed.
    void chineseKeyFoundAgain()
    {
        const QString path = freshPath();
        const QString name = QStringLiteral("王小明");
        QVERIFY(ini::writeString(path, "UserList", name, "r"));
        QVERIFY(fileBytes(path).contains("\xCD\xF5\xD0\xA1\xC3\xF7=r\r\n"));
        QCOMPARE(ini::readString(path, "userlist", name, "d"), QString("r"));
        QCOMPARE(ini::readSection(path, "UserList"), QStringList{name});
        QVERIFY(ini::deleteKey(path, "UserList", name));
        // Deleting the only key keeps the section header.
        QCOMPARE(fileBytes(path), QByteArray("[UserList]\r\n"));
    }

    // The file's contents come from a fixed seed, so every run reads the same 200000 bytes.
    void garbageFileLoadsWithoutCrash()
    {
        const QString path = freshPath();
        QByteArray junk;
        quint32 x = 12345;
        for (int i = 0; i < 200000; ++i) {
            // Each step advances the generator, and char(x >> 16) keeps bits 16 to 23 of x as the
            // next byte.
            x = x * 1103515245u + 12345u;
            junk.append(char(x >> 16));
        }
        QVERIFY(writeFileBytes(path, junk));
        ini::readString(path, "A", "k", "d");
        ini::readSection(path, "A");
        // Writing into it appends a section and keeps every garbage byte.
        QVERIFY(ini::writeString(path, "Zz9", "k", "v"));
        const QByteArray after = fileBytes(path);
        // The new section is appended, and every earlier byte, garbage included, is kept unchanged
        // in front of it.
        QVERIFY(after.startsWith(junk));
        QCOMPARE(ini::readString(path, "zz9", "k", "d"), QString("v"));
    }

    // Operations that find nothing to change leave the very same file. A real change replaces it
    // with a new file, which shows up as a new inode.
    void deletingAMissingKeyDoesNotRewrite()
    {
        const QString path = freshPath();
        QVERIFY(writeFileBytes(path, "[A]\nk=1\n"));
        const ino_t before = inodeOf(path);
        QVERIFY(ini::deleteKey(path, "A", "nope"));
        QVERIFY(ini::deleteKey(path, "B", "k"));
        QVERIFY(ini::eraseSection(path, "B"));
        QCOMPARE(fileBytes(path), QByteArray("[A]\nk=1\n"));
        QCOMPARE(inodeOf(path), before); // not even replaced by an identical copy
        // A write that changes the file replaces it by a new one (rename over).
        QVERIFY(ini::writeString(path, "A", "k", "2"));
        QVERIFY(inodeOf(path) != before);
    }

    // A key, section or value the INI rules would read back as something else (a comment,
    // another key, a header) is refused with the reason, and the file stays as it was; one they
    // read back as given is stored.
    void refusesTextsThatCannotBeStored_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason"); // part of lastWriteError(); empty: stored and read back
        QTest::newRow("value on two lines") << "A" << "k" << "two\r\nlines" << "one line";
        // A key with "=" would be read back cut at the "=", so it is refused.
        QTest::newRow("= in the key") << "A" << "a=b" << "1" << "cut at its \"=\"";
        QTest::newRow("empty key") << "A" << "" << "1" << "empty key";
        QTest::newRow("a header in the section name") << "A\n[B]" << "k" << "1" << "line break";
        QTest::newRow("a comment") << "base" << ";Shotdown" << "1" << "as a comment";
        QTest::newRow("a blank before") << "base" << " Shotdown" << "1" << "blanks around key";
        QTest::newRow("a blank after") << "base" << "Shotdown " << "1" << "blanks around key";
        QTest::newRow("a tab before") << "base" << "\tShotdown" << "1" << "blanks around key";
        QTest::newRow("a section header") << "base" << "[x]" << "1" << "as a section header";
        QTest::newRow("an open bracket") << "base" << "[x" << "1" << "as a section header";
        QTest::newRow("a line break in the key") << "base" << "a\nb" << "1" << "line break";
        QTest::newRow("a lone surrogate") << "base" << QString(QChar(0xd800)) << "1" << "code page";
        QTest::newRow("blanks around the section") << " base" << "k" << "1" << "blanks around section";
        // The rows with an empty reason must be stored and then read back exactly as given.
        QTest::newRow("blanks inside are kept") << "base" << "a b" << "1" << "";
        QTest::newRow("# means nothing") << "base" << "#k" << "1" << "";
        QTest::newRow("; inside means nothing") << "base" << "k;1" << "1" << "";
        QTest::newRow("Chinese") << "base" << QStringLiteral("铃声") << "1" << "";
    }
    // Both outcomes are checked. A stored text reads back unchanged and is the only key of its
    // section; a refused one leaves the file byte for byte as it was, and lastWriteError names the
    // reason.
    void refusesTextsThatCannotBeStored()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        const QString path = freshPath();
        QVERIFY(writeFileBytes(path, "[A]\r\nk=1\r\n"));
        const bool stored = ini::writeString(path, section, key, value);
        if (reason.isEmpty()) {
            QVERIFY2(stored, qPrintable(ini::lastWriteError()));
            QCOMPARE(ini::readString(path, section, key, QStringLiteral("<none>")), value);
            // Every stored row uses the section base, which the file does not have yet, so the
            // listing holds exactly the new key.
            QCOMPARE(ini::readSection(path, section), QStringList{key});
            return;
        }
        QVERIFY(!stored);
        QVERIFY2(ini::lastWriteError().contains(reason), qPrintable(ini::lastWriteError()));
        QCOMPARE(fileBytes(path), QByteArray("[A]\r\nk=1\r\n"));
    }

    // Although a write replaces the file with a new one, the new file must take over the old one's
    // mode, here owner read and write and group read.
    void writeKeepsFileMode()
    {
        const QString path = freshPath();
        QVERIFY(writeFileBytes(path, "[A]\r\nk=1\r\n"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(ini::writeString(path, "A", "k", "2"));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
        // bits that st_mode also holds.
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }

    // The file is read before it is made read-only, so a parsed copy exists. Every kind of change
    // must then fail, leave the bytes alone and leave that copy serving the unchanged value.
    void readOnlyFileMakesWritesFail()
    {
        const QString path = freshPath();
        const QByteArray content("[Time]\r\n8:00:00=1,0,1\r\n[TimeParams]\r\n8:00:00=1,0,0,0,,\r\n");
        QVERIFY(writeFileBytes(path, content));
        QCOMPARE(ini::readString(path, "Time", "8:00:00", "d"), QString("1,0,1")); // cached copy

        ReadOnlyGuard guard(path);
        // When the guard could not make the file read-only, the test is skipped with the guard's
        // reason.
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));

        QVERIFY(!ini::writeString(path, "Time", "8:00:00", "0,0,1"));
        QVERIFY(!ini::writeString(path, "Time", "9:00:00", "1,0,1"));
        QVERIFY(!ini::writeString(path, "New", "k", "v"));
        QVERIFY(!ini::deleteKey(path, "Time", "8:00:00"));
        QVERIFY(!ini::eraseSection(path, "TimeParams"));
        QCOMPARE(fileBytes(path), content);
        QCOMPARE(ini::readString(path, "Time", "8:00:00", "d"), QString("1,0,1"));
        // Only the file itself is in the folder: no temporary file was left.
        QCOMPARE(QDir(m_dir.path()).entryList({QFileInfo(path).fileName() + "*"}, QDir::Files),
                 QStringList{QFileInfo(path).fileName()});
    }

    // In a read-only folder, a file that does not exist yet cannot be made. An existing writable
    // file can still be changed, though not by a rename from a temporary file.
    void readOnlyFolderWritesWritableFilesInPlace()
    {
        const QString folder = m_dir.filePath(QStringLiteral("ro%1").arg(++m_serial));
        QVERIFY(QDir().mkpath(folder));
        const QString existing = folder + "/Config.ini";
        QVERIFY(writeFileBytes(existing, "[Base]\r\nAutoStart=1\r\n"));
        const QString absent = folder + "/TimeMusicList.ini";

        ReadOnlyGuard guard(folder);
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));

        QVERIFY(!ini::writeString(absent, "Time", "8:00:00", "1,0,1"));
        QVERIFY(!QFile::exists(absent));
        // The file itself is writable, but no temporary file can be made beside it: it is
        // rewritten in place, and nothing else appears in the folder.
        QVERIFY(ini::writeString(existing, "Base", "AutoStart", "0"));
        QCOMPARE(fileBytes(existing), QByteArray("[Base]\r\nAutoStart=0\r\n"));
        // Hidden files are listed as well, so a dot-named temporary file would also be caught.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Config.ini"});
    }

    void seesChangesMadeByOthers()
    {
        const QString path = freshPath();
        QVERIFY(ini::writeString(path, "A", "k", "1"));
        QCOMPARE(ini::readString(path, "A", "k", "d"), QString("1"));

        // Rewritten in place right away, same size, same inode: the coarse file times may not
        // have moved, and the old copy must still not be served.
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // "[A]\r\nk=" is 7 bytes, so offset 7 is the value's single character.
            QVERIFY(f.seek(7));
            QCOMPARE(f.write("2"), 1);
        }
        QCOMPARE(ini::readString(path, "A", "k", "d"), QString("2"));

        // Later, again in place and with the modification time put back: the change time moves.
        QTest::qWait(120);
        QCOMPARE(ini::readString(path, "A", "k", "d"), QString("2"));
        struct stat st
        {
        };
        // Saves the access and modification times so they can be put back after the write below.
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(7));
            QCOMPARE(f.write("3"), 1);
        }
        // Restores both saved times. Only the change time, which utimensat cannot set, still shows
        // the write.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        QCOMPARE(ini::readString(path, "A", "k", "d"), QString("3"));

        // Replaced by another file of the same size.
        const QString other = path + ".other";
        QVERIFY(writeFileBytes(other, "[A]\r\nk=4\r\n"));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
        QCOMPARE(ini::readString(path, "A", "k", "d"), QString("4"));

        // Removed.
        QVERIFY(QFile::remove(path));
        // Once the file is gone, the parsed copy must not be served: the default comes back.
        QCOMPARE(ini::readString(path, "A", "k", "d"), QString("d"));
    }
};

QTEST_GUILESS_MAIN(TestIniStore)
#include "tst_inistore.moc"
