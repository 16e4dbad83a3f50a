// Which data folder lingquanctl works on: --dir, LINGQUAN_DATA_DIR, the program folder of the
// window program beside it, or the user's data folder; `where` prints it.
#include "tests/support/ReadOnlyGuard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestCliWhere : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Runs `program` with a private environment: XDG folders in the temporary folder and
    // LINGQUAN_DATA_DIR as given (unset when empty).
    Result run(const QString& program, const QStringList& args, const QString& dataDirVariable)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_tmp.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_tmp.filePath(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_tmp.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("LINGQUAN_DATA_DIR"));
        if (!dataDirVariable.isEmpty())
            env.insert(QStringLiteral("LINGQUAN_DATA_DIR"), dataDirVariable);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_tmp.path());
        p.start(program, args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // A copy of lingquanctl with a window program beside it and its commands' module in the
    // library folder, as the package installs them.
    QString installedCopy()
    {
        const QString bin = m_tmp.filePath(QStringLiteral("usr/bin"));
        const QString ctl = bin + QStringLiteral("/lingquanctl");
        if (!QFileInfo::exists(ctl)) {
            if (!QDir().mkpath(bin) || !QFile::copy(QStringLiteral(LINGQUANCTL_PATH), ctl))
                return {};
            QFile window(bin + QStringLiteral("/lingquan"));
            if (!window.open(QIODevice::WriteOnly))
                return {};
            const QString modules = QDir::cleanPath(bin + QStringLiteral("/" LQ_COMMANDS_MODULE_DIR));
            const QString file = QStringLiteral(LQ_COMMANDS_MODULE_FILE);
            if (!QDir().mkpath(modules) ||
                !QFile::copy(QFileInfo(QStringLiteral(LINGQUANCTL_PATH)).path() + u'/' + file,
                             modules + u'/' + file))
                return {};
        }
        return ctl;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(QDir(m_tmp.path()).mkpath(QStringLiteral("run")));
        QFile::setPermissions(m_tmp.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void where_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("expected"); // relative to the temporary folder
        QTest::addColumn<int>("code");

        QTest::newRow("writable program folder") << QStringList{"where"} << "" << "usr/bin" << 0;
        QTest::newRow("environment") << QStringList{"where"} << "env/bells" << "env/bells" << 0;
        QTest::newRow("environment, absolute") << QStringList{"where"} << "@/abs" << "abs" << 0;
        QTest::newRow("--dir over the environment") << QStringList{"--dir", "given", "where"} << "env/bells"
                                                    << "given" << 0;
        QTest::newRow("--dir with a trailing separator") << QStringList{"--dir", "given/", "where"} << ""
                                                         << "given" << 0;
        QTest::newRow("extra argument") << QStringList{"where", "x"} << "" << "" << 2;
    }
    void where()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, variable);
        QFETCH(QString, expected);
        QFETCH(int, code);
        const QString ctl = installedCopy();
        QVERIFY(!ctl.isEmpty());
        if (variable.startsWith(u'@'))
            variable = m_tmp.filePath(variable.mid(2));
        const Result r = run(ctl, args, variable);
        QCOMPARE(r.code, code);
        if (code == 0)
            QCOMPARE(r.out, m_tmp.filePath(expected) + u'\n');
        else
            QVERIFY2(r.err.contains(QStringLiteral("unexpected argument")), qPrintable(r.err));
    }

    // A named data folder that does not exist is refused alike, named by --dir or by
    // LINGQUAN_DATA_DIR, relative or absolute, and nothing is created.
    void missingNamedFolderIsRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("missing"); // relative to the temporary folder
        const QStringList list{"schedule", "list"};
        QTest::newRow("--dir") << (QStringList{"--dir", "typo/bells"} + list) << "" << "typo/bells";
        QTest::newRow("environment, relative") << list << "typo/bells" << "typo/bells";
        QTest::newRow("environment, absolute") << list << "@/typo/abs" << "typo/abs";
        QTest::newRow("environment, holiday add") << QStringList{"holiday", "add", "5-1", "5-3"} << "typo/h"
                                                  << "typo/h";
    }
    void missingNamedFolderIsRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, variable);
        QFETCH(QString, missing);
        const QString ctl = installedCopy();
        QVERIFY(!ctl.isEmpty());
        if (variable.startsWith(u'@'))
            variable = m_tmp.filePath(variable.mid(2));
        const Result r = run(ctl, args, variable);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("no such folder: ") + m_tmp.filePath(missing)) ||
                     r.err.contains(QStringLiteral("no such folder: ") + missing),
                 qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(m_tmp.filePath(QStringLiteral("typo"))));
    }

    // The build tree: lingquanctl in cli/ finds the window program in app/, whose folder is
    // writable, so both use app/ as scripts/run does.
    void buildTreeUsesTheWindowProgramsFolder()
    {
        const QString buildApp =
            QDir::cleanPath(QFileInfo(QStringLiteral(LINGQUANCTL_PATH)).absolutePath() + QStringLiteral("/../app"));
        if (!QFileInfo::exists(buildApp + QStringLiteral("/lingquan")))
            QSKIP("the window program is not built");
        const Result r = run(QStringLiteral(LINGQUANCTL_PATH), {QStringLiteral("where")}, QString());
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, buildApp + u'\n');
    }

    // Installed where the user cannot write: the user's data folder, made on first use, and
    // the commands work there.
    void readOnlyProgramFolderUsesTheUserDataFolder()
    {
        const QString ctl = installedCopy();
        QVERIFY(!ctl.isEmpty());
        const QString share = m_tmp.filePath(QStringLiteral("share/lingquan"));
        QVERIFY(!QFileInfo::exists(share));
        lq::test::ReadOnlyGuard readOnly(QFileInfo(ctl).absolutePath());
        if (!readOnly.active())
            QSKIP(qPrintable(readOnly.reason()));
        Result r = run(ctl, {QStringLiteral("where")}, QString());
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, share + u'\n');
        QVERIFY(QFileInfo(share).isDir());

        r = run(ctl, {QStringLiteral("holiday"), QStringLiteral("add"), QStringLiteral("7-15"), QStringLiteral("8-31")},
                QString());
        QCOMPARE(r.code, 0);
        QVERIFY(QFileInfo::exists(share + QStringLiteral("/Config.ini")));
        QVERIFY(!QFileInfo::exists(QFileInfo(ctl).absolutePath() + QStringLiteral("/Config.ini")));
        r = run(ctl, {QStringLiteral("holiday"), QStringLiteral("list")}, QString());
        QCOMPARE(r.out, QStringLiteral("7-15\t8-31\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliWhere)
#include "tst_cli_where.moc"
