// The companion as a hostile user meets it, run as separate processes on temporary data
// folders: writers at the same time, a count that cannot be stored, data files that cannot be
// read, bare data-file names, hand-edited month-days.
#include "calendar/core/Holidays.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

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

class TestCliCompanion : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_runtime;

    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString tml() const { return path(QStringLiteral("TimeMusicList.ini")); }
    QString config() const { return path(QStringLiteral("Config.ini")); }
    QString userDat() const { return path(QStringLiteral("user.dat")); }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        e.insert(QStringLiteral("LINGQUAN_LOCK_WAIT_MS"), QStringLiteral("20000"));
        return e;
    }

    // File modes do not stop root: as root, a run that must meet them goes as user nobody.
    // Empty when that cannot be arranged (then the caller skips).
    QStringList asUnprivileged()
    {
        if (::geteuid() != 0)
            return {QString()};
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            return {};
        for (const QString& dir : {m_dir->path(), m_runtime.path()})
            if (!QFile::setPermissions(dir, QFileDevice::Permissions(0x7777)))
                return {};
        return {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups")};
    }

    Result ctl(const QStringList& args, const QString& workingDir = QString(), QStringList prefix = {})
    {
        QProcess p;
        p.setProcessEnvironment(env());
        if (!workingDir.isEmpty())
            p.setWorkingDirectory(workingDir);
        prefix.removeAll(QString());
        const QStringList command = prefix + QStringList{kCtl, QStringLiteral("--dir"), m_dir->path()} + args;
        p.start(command.first(), command.mid(1));
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    QString track(const QString& name) const
    {
        const QString file = path(name);
        if (!QFile::exists(file) && !writeFileBytes(file, "x"))
            return {};
        return file;
    }

    void writeCount(const QString& count)
    {
        QVERIFY(ini::writeString(userDat(), "admin", "lib", ValueCipher().encipherText(count)));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Two companions adding at the same time: each call prints the one number it stored, with
    // its own path, never the other writer's.
    void addPrintsOnlyItsOwnNumbers()
    {
        const int perWriter = 40;
        QList<QProcess*> writers;
        for (const QString& w : {QStringLiteral("a"), QStringLiteral("b")}) {
            QString script;
            for (int i = 0; i < perWriter; ++i) {
                QVERIFY(!track(QStringLiteral("%1%2.mp3").arg(w).arg(i)).isEmpty());
                // One line per call, prefixed with the path it added, so the output says which
                // call printed what.
                script += QStringLiteral("out=$(\"$0\" --dir \"$1\" library add \"$1/%1%2.mp3\") || exit 1\n"
                                         "printf '%s\\n' \"$out\" | sed \"s|^|$1/%1%2.mp3 |\"\n")
                              .arg(w)
                              .arg(i);
            }
            auto* p = new QProcess(this);
            p->setProcessEnvironment(env());
            p->start(QStringLiteral("sh"), {QStringLiteral("-c"), script, kCtl, m_dir->path()});
            writers << p;
        }
        QSet<QString> numbers;
        for (QProcess* p : writers) {
            const bool finished = p->waitForFinished(120000);
            if (!finished)
                p->kill();
            QVERIFY(finished);
            QCOMPARE(p->exitCode(), 0);
            const QStringList lines = QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), perWriter);
            for (const QString& line : lines) {
                // "<path added> <number>\t<path printed>"
                const QString added = line.section(u' ', 0, 0);
                const QString number = line.section(u' ', 1).section(u'\t', 0, 0);
                const QString printed = line.section(u'\t', 1);
                QCOMPARE(printed, added);
                QCOMPARE(ValueCipher().decipherText(ini::readString(tml(), "Music", number, QString())), added);
                numbers.insert(number);
            }
            delete p;
        }
        QCOMPARE(numbers.size(), 2 * perWriter);
    }

    // The count in user.dat cannot be stored after a removal: the removal stands, so the exit
    // code is 0 and the count's failure is a warning; `check` then finds the count too large.
    void unstoredCountIsAWarning_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("blocker"); // "folder": user.dat is a folder; "read-only"
        QTest::newRow("remove, user.dat a folder") << "remove" << "folder";
        QTest::newRow("clear, user.dat a folder") << "clear" << "folder";
        QTest::newRow("remove, user.dat read-only") << "remove" << "read-only";
        QTest::newRow("clear, user.dat read-only") << "clear" << "read-only";
    }
    void unstoredCountIsAWarning()
    {
        QFETCH(QString, command);
        QFETCH(QString, blocker);
        QCOMPARE(ctl({"library", "add", track("a.mp3"), track("b.mp3"), track("c.mp3")}).code, 0);
        writeCount("3");
        const QStringList args =
            command == u"remove" ? QStringList{"library", "remove", "2"} : QStringList{"library", "clear"};
        std::unique_ptr<ReadOnlyGuard> guard;
        if (blocker == u"folder") {
            QVERIFY(QFile::remove(userDat()));
            QVERIFY(QDir().mkpath(userDat()));
        } else {
            guard = std::make_unique<ReadOnlyGuard>(userDat());
            if (!guard->active())
                QSKIP(qPrintable(guard->reason()));
        }
        const Result r = ctl(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY2(r.err.startsWith(u"lingquanctl: warning: ") && r.err.contains(u"user.dat"), qPrintable(r.err));
        QCOMPARE(ini::readSection(tml(), "Music"), command == u"remove" ? QStringList({"1", "3"}) : QStringList());

        if (guard)
            guard.reset();
        else
            QVERIFY(QDir(userDat()).removeRecursively());
        writeCount("3"); // what the failed write left behind
        QVERIFY(ini::writeString(config(), "Base", "Shotdown", "0"));
        const Result check = ctl({"check"});
        QCOMPARE(check.code, 1);
        QVERIFY2(check.out.contains(QStringLiteral("user.dat\tadmin\tlib\tlibrary count 3 is more than the %1 "
                                                   "library entries")
                                        .arg(command == u"remove" ? 2 : 0)),
                 qPrintable(check.out));
    }

    // The removal itself refused: nothing changed, exit code 1.
    void refusedRemovalFails()
    {
        QCOMPARE(ctl({"library", "add", track("a.mp3")}).code, 0);
        ReadOnlyGuard file(tml());
        if (!file.active())
            QSKIP(qPrintable(file.reason()));
        ReadOnlyGuard folder(m_dir->path());
        if (!folder.active())
            QSKIP(qPrintable(folder.reason()));
        const Result r = ctl({"library", "remove", "1"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"TimeMusicList.ini"), qPrintable(r.err));
        QCOMPARE(ini::readSection(tml(), "Music"), QStringList{"1"});
    }

    // Additions never store the count, so a count below the library is no problem; neither is
    // a count that matches after a removal.
    void countBelowTheLibraryIsNoProblem()
    {
        QVERIFY(ini::writeString(config(), "Base", "Shotdown", "0"));
        writeCount("0");
        QCOMPARE(ctl({"library", "add", track("a.mp3"), track("b.mp3")}).code, 0);
        Result r = ctl({"check"});
        QCOMPARE(r.out, QString());
        QCOMPARE(r.code, 0);
        QCOMPARE(ctl({"library", "remove", "1"}).code, 0);
        r = ctl({"check"});
        QCOMPARE(r.out, QString());
        QCOMPARE(r.code, 0);
    }

    // A data file that cannot be read is no empty schedule: the reading commands fail with the
    // reason; a missing file is empty.
    void unreadableFilesAreErrors_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind"); // "folder", "fifo", "loop", "no permission", "missing"
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason"); // empty: succeeds with no output
        const QStringList schedule{"schedule", "list"};
        const QStringList library{"library", "list"};
        const QStringList holidays{"holiday", "list"};
        const QStringList next{"next", "--from", "2030-01-01 0:00:00"};
        const QString tml = QStringLiteral("TimeMusicList.ini");
        const QString config = QStringLiteral("Config.ini");
        const QStringList users{"user", "list"};
        const QString userDat = QStringLiteral("user.dat");
        for (const auto& [args, file] : {std::pair{schedule, tml}, std::pair{library, tml}, std::pair{holidays, config},
                                         std::pair{next, tml}, std::pair{next, config}, std::pair{users, userDat}}) {
            const QString name = args.first() + u' ' + file + QStringLiteral(", ");
            QTest::newRow(qPrintable(name + "folder")) << file << "folder" << args << "is a folder";
            QTest::newRow(qPrintable(name + "pipe")) << file << "fifo" << args << "not a regular file";
            QTest::newRow(qPrintable(name + "link loop")) << file << "loop" << args << "symbolic links";
            QTest::newRow(qPrintable(name + "no permission")) << file << "no permission" << args
                                                              << "Permission denied";
            QTest::newRow(qPrintable(name + "missing")) << file << "missing" << args << "";
        }
    }
    void unreadableFilesAreErrors()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const QString target = path(file);
        const QByteArray native = QFile::encodeName(target);
        if (kind == u"folder") {
            QVERIFY(QDir().mkpath(target));
        } else if (kind == u"fifo") {
            QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        } else if (kind == u"loop") {
            QCOMPARE(::symlink(native.constData(), native.constData()), 0);
        }
        QStringList prefix;
        if (kind == u"no permission") {
            prefix = asUnprivileged();
            if (prefix.isEmpty())
                QSKIP("cannot run as an unprivileged user");
            QVERIFY(writeFileBytes(target, "[Time]\r\n"));
            QVERIFY(QFile::setPermissions(target, QFileDevice::WriteOwner | QFileDevice::WriteOther));
        }
        const Result r = ctl(args, QString(), prefix);
        if (reason.isEmpty()) {
            QCOMPARE(r.code, 0);
            QCOMPARE(r.out, QString());
            QCOMPARE(r.err, QString());
            return;
        }
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY2(r.err.contains(file) && r.err.contains(reason), qPrintable(r.err));
    }

    // A data folder the user cannot look into reads as nothing at all: every listing fails
    // with the reason rather than print an empty list.
    void unreadableFolderIsAnError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("schedule list") << QStringList{"schedule", "list"};
        QTest::newRow("library list") << QStringList{"library", "list"};
        QTest::newRow("holiday list") << QStringList{"holiday", "list"};
        QTest::newRow("user list") << QStringList{"user", "list"};
    }
    void unreadableFolderIsAnError()
    {
        QFETCH(QStringList, args);
        const QStringList prefix = asUnprivileged();
        if (prefix.isEmpty())
            QSKIP("cannot run as an unprivileged user");
        QVERIFY(writeFileBytes(tml(), "[Time]\r\n8:00:00=1,0,1\r\n"));
        // Listed but not searchable: the files in it cannot be looked at.
        const auto listable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(m_dir->path(), listable));
        const Result r = ctl(args, QString(), prefix);
        QFile::setPermissions(m_dir->path(), listable | QFileDevice::ExeOwner);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.contains(u"Permission denied"), qPrintable(r.err));
    }

    // `ini set` of a key the INI rules would read back as a comment or as another key fails
    // with the reason and leaves the file as it was.
    void iniSetRefusesKeysThatDoNotReadBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a comment") << ";Shotdown" << "comment";
        QTest::newRow("a blank before") << " Shotdown" << "blanks";
        QTest::newRow("a blank after") << "Shotdown " << "blanks";
        QTest::newRow("an equals sign") << "Shot=down" << "\"=\"";
        QTest::newRow("a section header") << "[Shotdown]" << "section header";
        QTest::newRow("a line break") << "Shot\ndown" << "line break";
    }
    void iniSetRefusesKeysThatDoNotReadBack()
    {
        QFETCH(QString, key);
        QFETCH(QString, reason);
        const QByteArray before("[base]\r\nShotdown=0\r\n");
        QVERIFY(writeFileBytes(config(), before));
        const Result r = ctl({"ini", "set", "Config.ini", "base", key, "1"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(reason) && r.err.contains(u"Config.ini"), qPrintable(r.err));
        QCOMPARE(fileBytes(config()), before);
        QCOMPARE(ctl({"ini", "get", "Config.ini", "base", "Shotdown"}).out, QStringLiteral("0\n"));
    }

    // A file whose name holds a line break is refused: `library list` and `check` would read
    // its row in pieces.
    void libraryAddRefusesControlCharacters()
    {
        const QString odd = track(QStringLiteral("two\nlines.mp3"));
        QVERIFY(!odd.isEmpty());
        const Result r = ctl({"library", "add", track(QStringLiteral("fine.mp3")), odd});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY2(r.err.contains(u"control character"), qPrintable(r.err));
        QCOMPARE(ctl({"library", "list"}).out, QString());
        QVERIFY(ini::readSection(tml(), "Music").isEmpty());
    }

    // A bare data-file name after `ini` is the data folder's file; a path with a folder stays
    // as given, from the current folder.
    void iniBareDataFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // "data": in the data folder; "here": under the current folder
        QTest::newRow("TimeMusicList.ini") << "TimeMusicList.ini" << "data";
        QTest::newRow("Config.ini") << "Config.ini" << "data";
        QTest::newRow("user.dat") << "user.dat" << "data";
        QTest::newRow("./TimeMusicList.ini") << "./TimeMusicList.ini" << "here";
        QTest::newRow("sub/Config.ini") << "sub/Config.ini" << "here";
        QTest::newRow("other.ini") << "other.ini" << "here";
    }
    void iniBareDataFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir here;
        QVERIFY(QDir(here.path()).mkpath("sub"));
        QCOMPARE(ctl({"ini", "set", name, "Time", "8:00:00", "1,0,1"}, here.path()).code, 0);
        const QString inData = path(QFileInfo(name).fileName());
        const QString inHere = QDir(here.path()).filePath(name);
        QCOMPARE(ini::readString(expected == u"data" ? inData : inHere, "Time", "8:00:00", "-"), QStringLiteral("1,0,1"));
        QVERIFY(!QFileInfo::exists(expected == u"data" ? inHere : inData));
        const Result r = ctl({"ini", "get", name, "Time", "8:00:00"}, here.path());
        QCOMPARE(r.out, QStringLiteral("1,0,1\n"));
    }

    // The data check reads a holiday period exactly as the due check does: a period that
    // keeps some day of the year silent is not called broken, and one that keeps none is. A
    // day its month never has reads (as the month's last day) but is reported: no writer
    // stores one.
    void checkReadsMonthDaysAsTheDueCheck_data()
    {
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("problem"); // what check says; empty: nothing
        const QString broken = QStringLiteral("holiday period is not month-day=month-day");
        QTest::newRow("plain") << "5-1" << "5-3" << true << "";
        QTest::newRow("leading zeros") << "05-01" << "05-03" << true << "";
        QTest::newRow("blanks") << " 5-1" << "5-3 " << true << "";
        QTest::newRow("end past the month's last day")
            << "4-30" << "4-31" << true << "holiday period: month 4 never has a day 31";
        QTest::newRow("30 February") << "2-30" << "3-1" << true << "holiday period: month 2 never has a day 30";
        QTest::newRow("29 February") << "2-29" << "3-1" << true << "";
        QTest::newRow("over New Year") << "12-25" << "1-5" << true << "";
        QTest::newRow("month 13") << "13-1" << "5-3" << false << broken;
        QTest::newRow("day 0") << "5-0" << "5-3" << false << broken;
        QTest::newRow("day 32") << "5-1" << "5-32" << false << broken;
        QTest::newRow("three digits") << "005-1" << "5-3" << false << broken;
        QTest::newRow("no dash") << "51" << "5-3" << false << broken;
        QTest::newRow("two dashes") << "5-1-2" << "5-3" << false << broken;
        QTest::newRow("words") << "May-1" << "5-3" << false << broken;
        QTest::newRow("sign") << "+5-1" << "5-3" << false << broken;
    }
    void checkReadsMonthDaysAsTheDueCheck()
    {
        QFETCH(QString, begin);
        QFETCH(QString, end);
        QFETCH(bool, reads);
        QFETCH(QString, problem);
        QVERIFY(writeFileBytes(config(), QStringLiteral("[Holiday]\r\n%1=%2\r\n").arg(begin, end).toLatin1()));
        QVERIFY(writeFileBytes(tml(), "[Music]\r\n"));
        writeCount("0");
        const Holidays holidays{ProgramFolder(m_dir->path())};
        bool honoured = false;
        for (QDate d(2024, 1, 1); d.year() == 2024 && !honoured; d = d.addDays(1))
            honoured = holidays.contains(QDateTime(d, QTime(12, 0)));
        QCOMPARE(honoured, reads);
        const Result r = ctl({"check"});
        QCOMPARE(r.code, problem.isEmpty() ? 0 : 1);
        QVERIFY2(problem.isEmpty() ? r.out.isEmpty() : r.out.contains(problem), qPrintable(r.out));
    }

    // Every writer takes a month-day by one rule: a day the month never has is refused with
    // the reason, and nothing is written.
    void holidayAddRefusesDaysNoMonthHas_data()
    {
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<QString>("reason"); // empty: stored
        QTest::newRow("31 April to 30 February") << QStringList{"4-31", "2-30"} << "month 4 never has a day 31";
        QTest::newRow("ends 30 February") << QStringList{"2-1", "2-30"} << "month 2 never has a day 30";
        QTest::newRow("a sign") << QStringList{"+5", "5-3"} << "not a month-day";
        QTest::newRow("month 0") << QStringList{"0-1", "5-3"} << "not a month-day";
        QTest::newRow("month 13") << QStringList{"13-1", "5-3"} << "not a month-day";
        QTest::newRow("29 February, a day of leap years") << QStringList{"2-29", "3-1"} << "";
    }
    void holidayAddRefusesDaysNoMonthHas()
    {
        QFETCH(QStringList, days);
        QFETCH(QString, reason);
        const Result r = ctl(QStringList{"holiday", "add"} + days);
        if (reason.isEmpty()) {
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(ctl({"holiday", "list"}).out, days.join(u'\t') + u'\n');
            return;
        }
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(reason) && r.err.count(u'\n') <= 2, qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(config()) || ini::readSection(config(), "Holiday").isEmpty());
    }

    // A period stored by hand on a day its month lacks can still be removed by that day.
    void holidayRemoveTakesADayNoMonthHas()
    {
        QVERIFY(writeFileBytes(config(), "[Holiday]\r\n4-31=5-2\r\n"));
        const Result r = ctl({"holiday", "remove", "4-31"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(ctl({"holiday", "list"}).out, QString());
    }

    // `holiday remove` finds a hand-edited begin by the day it names.
    void holidayRemoveFindsHandEditedDays()
    {
        QVERIFY(writeFileBytes(config(), "[Holiday]\r\n05-01=05-03\r\n10-1=10-7\r\n"));
        const Result r = ctl({"holiday", "remove", "5-1"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(ctl({"holiday", "list"}).out, QStringLiteral("10-1\t10-7\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliCompanion)
#include "tst_cli_companion.moc"
