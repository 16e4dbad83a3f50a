// Enciphered values: known answers computed with an independent implementation (OpenSSL's
// des-cfb8 with the key and initial vector derived from the key text), the properties of the
// stored texts, the decoding rules for damaged texts, and failed writes.
#include "platform/core/Error.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;
using test::fileBytes;
using test::ReadOnlyGuard;
using test::writeFileBytes;

namespace {

// The key text of the enciphered values when LINGQUAN_VALUE_KEY is left at its default.
const QByteArray kKeyText("tuvalurk4hexo");

} // namespace

class TestEncryptedStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_serial = 0;
    QString freshPath() { return m_dir.filePath(QStringLiteral("e%1.ini").arg(++m_serial)); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Vectors from: key = first 8 bytes of SHA-1("tuvalurk4hexo") = 8a801c49e024c528,
    // IV = DES-ECB(key, 8 zero bytes) = 818b7af220fa78fb, then
    // openssl enc -des-cfb8 -K 8a801c49e024c528 -iv 818b7af220fa78fb | base64.
    void knownAnswers_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::newRow("1 byte") << "a"
                                << "OQ==";
        QTest::newRow("2 bytes") << "ab"
                                 << "OQA=";
        QTest::newRow("3 bytes") << "abc"
                                 << "OQDX";
        QTest::newRow("4 bytes") << "abcd"
                                 << "OQDXXg==";
        QTest::newRow("number 0") << "0"
                                  << "aA==";
        QTest::newRow("negative number") << "-42"
                                         << "dSEt";
        QTest::newRow("ASCII") << "hello world"
                               << "MKE+oB8gqVpFyrM=";
        QTest::newRow("path with a drive letter") << "C:\\Windows\\Media\\ding.wav"
                                      << "GzFAgTTYBtaYPX37VyOx5bcPkBfIO7njhQ==";
        QTest::newRow("library path") << "D:\\Music\\a.mp3"
                                      << "HNV6FElL3tg/1XrT6cM=";
        QTest::newRow("GBK Chinese path")
            << QStringLiteral("D:\\音乐\\上课铃.mp3") << "HNV6i256byC3JjHpEzFOmbyY";
        QTest::newRow("user record") << "admin\r\n123\r\n0\r\n1111\r\n"
                                     << "OQZ9bWdZMM6B9/wEo7pD3mHferCE";
    }

    void knownAnswers()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        const ValueCipher cipher(kKeyText);
        QCOMPARE(cipher.encipherText(value), stored);
        QCOMPARE(cipher.decipherText(stored), value);
    }

    void defaultKeyTextIsTheBuildSetting()
    {
        // Built with the default setting, the default cipher must read every existing file.
        if (ValueCipher::defaultKeyText() != kKeyText)
            QSKIP("built with another key text");
        QCOMPARE(ValueCipher().encipherText("abcd"), QString("OQDXXg=="));
        QVERIFY(ValueCipher(QByteArray("another key")).encipherText("abcd") != QString("OQDXXg=="));
    }

    void storedTextLengthAndPadding_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("storedLength");
        QTest::addColumn<int>("padding");
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("1") << 1 << 4 << 2;
        QTest::newRow("2") << 2 << 4 << 1;
        QTest::newRow("3") << 3 << 4 << 0;
        QTest::newRow("4") << 4 << 8 << 2;
        QTest::newRow("5") << 5 << 8 << 1;
        QTest::newRow("6") << 6 << 8 << 0;
        QTest::newRow("200") << 200 << 268 << 1;
    }

    void storedTextLengthAndPadding()
    {
        QFETCH(int, length);
        QFETCH(int, storedLength);
        QFETCH(int, padding);
        const QByteArray value(length, 'x');
        const QString stored = ValueCipher().encipher(value);
        QCOMPARE(stored.size(), storedLength);
        QCOMPARE(stored.count(u'='), padding);
        if (padding)
            QVERIFY(stored.endsWith(QString(padding, u'=')));
        QCOMPARE(ValueCipher().decipher(stored), value);
    }

    void equalPrefixesGiveEqualPrefixes()
    {
        const ValueCipher cipher;
        const QString a = cipher.encipherText("D:\\Music\\a.mp3");
        const QString b = cipher.encipherText("D:\\Music\\ab.mp3");
        QCOMPARE(a.left(12), b.left(12));
        QVERIFY(a.left(16) != b.left(16));
        // Generally: k equal leading bytes give 4 * floor(k / 3) equal leading characters.
        const QByteArray base("0123456789abcdefghij");
        for (int k = 0; k < base.size(); ++k) {
            QByteArray other = base;
            other[k] = char(other[k] ^ 0x55);
            const QString x = cipher.encipher(base), y = cipher.encipher(other);
            const int agree = 4 * (k / 3);
            QCOMPARE(x.left(agree), y.left(agree));
            QVERIFY(x.left(agree + 4) != y.left(agree + 4));
        }
    }

    void equalValuesGiveEqualTextsAcrossKeysAndFiles()
    {
        const QString f1 = freshPath(), f2 = freshPath();
        const QString path = QStringLiteral("E:\\铃声\\下课.wav");
        ini::writeEncryptedString(f1, "Music", "1", path);
        ini::writeEncryptedString(f1, "Music", "7", path);
        ini::writeEncryptedString(f2, "UserList", "x", path);
        const QString s1 = ini::readString(f1, "Music", "1", "");
        QVERIFY(!s1.isEmpty());
        QCOMPARE(ini::readString(f1, "Music", "7", ""), s1);
        QCOMPARE(ini::readString(f2, "UserList", "x", ""), s1);
        // Stored texts are plain ASCII, the Chinese value round-trips through its GBK bytes.
        QVERIFY(!fileBytes(f1).contains(char(0xD2)));
        QCOMPARE(ini::readEncryptedString(f1, "music", "1", ""), path);
    }

    void emptyValueStoresEmptyAndReadsAsDefault()
    {
        const QString path = freshPath();
        ini::writeEncryptedString(path, "Base", "libp", "");
        QCOMPARE(fileBytes(path), QByteArray("[Base]\r\nlibp=\r\n"));
        QCOMPARE(ini::readEncryptedString(path, "Base", "libp", "dflt"), QString("dflt"));
        QCOMPARE(ini::readEncryptedString(path, "Base", "missing", "dflt"), QString("dflt"));
        QCOMPARE(ini::readEncryptedString(m_dir.filePath("absent.dat"), "admin", "lib", ""), QString());
    }

    void integersAreStoredAsDigits()
    {
        const QString path = freshPath();
        ini::writeEncryptedInteger(path, "admin", "lib", 0);
        QCOMPARE(fileBytes(path), QByteArray("[admin]\r\nlib=aA==\r\n"));
        ini::writeEncryptedInteger(path, "admin", "lib", -42);
        QCOMPARE(fileBytes(path), QByteArray("[admin]\r\nlib=dSEt\r\n"));
        ini::writeEncryptedInteger(path, "admin", "lib", 1234567890);
        QCOMPARE(ini::readEncryptedString(path, "admin", "lib", ""), QString("1234567890"));
    }

    void decodingRules_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("1 char reads as nothing") << "O" << QByteArray();
        QTest::newRow("2 chars read as nothing") << "OQ" << QByteArray();
        QTest::newRow("3 chars read as nothing") << "OQD" << QByteArray();
        QTest::newRow("6 chars read as the first 4") << "OQDXXg" << QByteArray("abc");
        QTest::newRow("= in the third place gives 1 byte") << "OQ=X" << QByteArray("a");
        QTest::newRow("= in the fourth place gives 2 bytes") << "OQA=" << QByteArray("ab");
        // Checked with OpenSSL: cipher bytes 39 39 decipher to "a[".
        QTest::newRow("a padded group does not end decoding") << "OQ==OQ==" << QByteArray("a[");
    }

    void decodingRules()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, plain);
        QCOMPARE(ValueCipher(kKeyText).decipher(stored), plain);
    }

    void sequenceDeciphersAsEachAlone()
    {
        // A listing deciphers its values one after another and reuses the bytes a value
        // shares with the one before; the result must be what each gives alone, whatever
        // comes before it: longer and shorter neighbours, differences inside the first 8
        // bytes (the start register) and after them, repeats, damage, empty texts.
        const ValueCipher cipher(kKeyText);
        QStringList stored;
        for (const QString& path :
             {QStringLiteral("/srv/bells/track1.mp3"), QStringLiteral("/srv/bells/track12.mp3"),
              QStringLiteral("/srv/bells/track2.mp3"), QStringLiteral("/srv/bells/"), QStringLiteral("/srv/bells/track2.mp3"),
              QStringLiteral("/srv/bells/track2.mp3"), QStringLiteral("/srv"), QStringLiteral("/srw/bells/track2.mp3"),
              QStringLiteral("D:\\音乐\\上课铃.mp3"), QStringLiteral("D:\\音乐\\下课铃.mp3"), QStringLiteral("a"),
              QStringLiteral("/srv/bells/track1.mp3")})
            stored << cipher.encipherText(path);
        stored.insert(3, QString());
        stored.insert(5, stored.at(4).left(6) + QStringLiteral("*") + stored.at(4).mid(7)); // damaged
        stored.insert(7, stored.at(6).left(5));                                              // cut
        ValueCipher::Sequence sequence(cipher);
        for (const QString& text : std::as_const(stored)) {
            QCOMPARE(sequence.decipher(text), cipher.decipher(text));
            QCOMPARE(sequence.decipherText(text), cipher.decipherText(text));
        }
    }

    void shortStoredTextsReadAsEmptyNotDefault()
    {
        const QString path = freshPath();
        QVERIFY(writeFileBytes(path, "[Music]\r\n1=O\r\n2=OQ\r\n3=OQD\r\n4=OQDXXg\r\n"));
        for (const char* key : {"1", "2", "3"})
            QCOMPARE(ini::readEncryptedString(path, "Music", key, "dflt"), QString());
        QCOMPARE(ini::readEncryptedString(path, "Music", "4", "dflt"), ValueCipher().decipherText("OQDX"));
        if (ValueCipher::defaultKeyText() == kKeyText)
            QCOMPARE(ini::readEncryptedString(path, "Music", "4", "dflt"), QString("abc"));
    }

    void charactersOutsideTheAlphabet()
    {
        // Each counts as "A" (six zero bits) and keeps its place: the group structure and the
        // value's length stay, nothing throws.
        const ValueCipher cipher(kKeyText);
        QCOMPARE(cipher.decipher("O*DX"), cipher.decipher("OADX"));
        QCOMPARE(cipher.decipher("O*DXOQDX").size(), 6);
        QCOMPARE(cipher.decipher("OQDX-_.!").size(), 6);
        QCOMPARE(cipher.decipher("OQDX-_.!").left(3), QByteArray("abc"));
        // "=" in the first two places is just another stray character.
        QCOMPARE(cipher.decipher("==DX"), cipher.decipher("AADX"));
        // A Chinese character is two bytes in the file and takes two places.
        QCOMPARE(cipher.decipher(QStringLiteral("O张X")).size(), 3);
        QCOMPARE(cipher.decipher(QStringLiteral("O张")).size(), 0);
    }

    void handTypedPathReadsAsSomethingElse()
    {
        const QString path = freshPath();
        const QByteArray typed("D:\\Music\\a.mp3");
        QVERIFY(writeFileBytes(path, "[Music]\r\n1=" + typed + "\r\n2=D:\\\xD2\xF4\xC0\xD6\\x.mp3\r\n"));
        QString read;
        try {
            read = ini::readEncryptedString(path, "Music", "1", "");
            ini::readEncryptedString(path, "Music", "2", "");
        } catch (...) {
            QFAIL("reading a damaged value must not raise");
        }
        QVERIFY(!read.isEmpty());
        QVERIFY(read != QString::fromLatin1(typed));
        // 14 characters: three whole groups (9 bytes), the last 2 characters ignored.
        QCOMPARE(ValueCipher().decipher(QString::fromLatin1(typed)).size(), 9);
    }

    void failedWriteRaisesAndKeepsTheFile()
    {
        const QString path = freshPath();
        const QByteArray content("[Music]\r\n1=HNV6FElL3tg/1XrT6cM=\r\n");
        QVERIFY(writeFileBytes(path, content));
        ReadOnlyGuard guard(path);
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));

        const QString expected =
            QStringLiteral("Unable to write to %1").arg(QFileInfo(path).absoluteFilePath());
        try {
            ini::writeEncryptedString(path, "Music", "2", "D:\\Music\\b.mp3");
            QFAIL("no error raised");
        } catch (const Error& e) {
            QCOMPARE(e.message(), expected);
        }
        try {
            ini::writeEncryptedInteger(path, "admin", "lib", 3);
            QFAIL("no error raised");
        } catch (const Error& e) {
            QCOMPARE(e.message(), expected);
        }
        QCOMPARE(fileBytes(path), content);
    }

    void failedWriteNamesTheFullPath()
    {
        // A file in a folder that does not exist, named relative to the working folder.
        const QString relative = QStringLiteral("no-such-folder-%1/user.dat").arg(++m_serial);
        try {
            ini::writeEncryptedString(relative, "UserList", "a", "b");
            QFAIL("no error raised");
        } catch (const Error& e) {
            QCOMPARE(e.message(), "Unable to write to " + QFileInfo(relative).absoluteFilePath());
            QVERIFY(QFileInfo(relative).absoluteFilePath().startsWith(u'/'));
        }
    }
};

QTEST_GUILESS_MAIN(TestEncryptedStore)
#include "tst_encryptedstore.moc"
