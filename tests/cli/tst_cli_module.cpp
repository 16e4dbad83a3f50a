// lingquanctl is an executable that runs the alarm's commands itself and a module it loads for
// every other command. The alarm must start without the sound, web and calendar libraries being
// loaded at all (the dynamic loader's own account, LD_DEBUG=files, says which files it opened),
// and the executable finds its module beside itself or in the installed folder, and fails with
// one line when the module is missing or broken.
#include "tests/support/Files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

const QString kModuleFile = QStringLiteral(LQ_COMMANDS_MODULE_FILE);

// Libraries only other commands need; none may be loaded for the alarm's commands.
const QStringList kHeavy{"libgstreamer", "libgstpbutils", "libpulse", "libQt6DBus", "libical",
                         "libcpp-httplib", "libssl", "libX11", kModuleFile};

// The files the dynamic loader opened, from its LD_DEBUG=files lines ("file=NAME [0]; ...").
QStringList loadedFiles(const QString& debugText)
{
    static const QRegularExpression re(QStringLiteral("\\bfile=(\\S+)\\s+\\[\\d+\\];"));
    QStringList files;
    for (auto it = re.globalMatch(debugText); it.hasNext();)
        files << it.next().captured(1);
    return files;
}

QStringList heavyAmong(const QStringList& files)
{
    QStringList found;
    for (const QString& file : files)
        for (const QString& heavy : kHeavy)
            if (QFileInfo(file).fileName().startsWith(heavy))
                found << file;
    return found;
}

} // namespace

class TestCliModule : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    QString data() const { return m_tmp.filePath(QStringLiteral("data")); }

    Result run(const QString& program, const QStringList& args, bool loaderDebug = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_tmp.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_tmp.filePath(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_tmp.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("LINGQUAN_DATA_DIR"));
        env.remove(QStringLiteral("LD_DEBUG"));
        if (loaderDebug)
            env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, QStringList{QStringLiteral("--dir"), data()} + args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // A copy of the executable at `relative` in the temporary folder, with the module copied to
    // `moduleRelative` (none when empty), or a file of `moduleBytes` there instead.
    QString copy(const QString& relative, const QString& moduleRelative,
                 const QByteArray& moduleBytes)
    {
        const QString built = QStringLiteral(LINGQUANCTL_PATH);
        const QString ctl = m_tmp.filePath(relative);
        if (!QDir().mkpath(QFileInfo(ctl).path()) || !QFile::copy(built, ctl))
            return {};
        if (moduleRelative.isEmpty())
            return ctl;
        const QString module = QDir::cleanPath(QFileInfo(ctl).path() + u'/' + moduleRelative);
        if (!QDir().mkpath(QFileInfo(module).path()))
            return {};
        const bool made = moduleBytes.isEmpty()
            ? QFile::copy(QFileInfo(built).path() + u'/' + kModuleFile, module)
            : lq::test::writeFileBytes(module, moduleBytes);
        return made ? ctl : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        for (const char* sub : {"data", "run", "home"})
            QVERIFY(QDir(m_tmp.path()).mkpath(QString::fromLatin1(sub)));
        QFile::setPermissions(m_tmp.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An alarm sound in the library, added through the module's own command.
        const QString siren = m_tmp.filePath(QStringLiteral("siren.wav"));
        QVERIFY(lq::test::writeFileBytes(siren, "RIFF"));
        const Result added = run(QStringLiteral(LINGQUANCTL_PATH), {"library", "add", siren});
        QCOMPARE(added.code, 0);
        const QString number = added.out.section(u'\t', 0, 0).trimmed();
        QVERIFY2(!number.isEmpty(), qPrintable(added.out));
        QCOMPARE(run(QStringLiteral(LINGQUANCTL_PATH), {"alarm", "sound", number}).code, 0);
    }

    void alarmLoadsNoHeavyLibrary_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        // In this order: the start, its status, the stop.
        QTest::newRow("alarm start") << QStringList{"alarm", "start"} << 0 << "alarm started\n";
        QTest::newRow("alarm status") << QStringList{"alarm", "status"} << 0 << QString();
        QTest::newRow("alarm stop") << QStringList{"alarm", "stop"} << 0 << "alarm stopped\n";
        QTest::newRow("help") << QStringList{"help"} << 0 << QString();
        QTest::newRow("where") << QStringList{"where"} << 0 << data() + u'\n';
    }

    void alarmLoadsNoHeavyLibrary()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        const Result r = run(QStringLiteral(LINGQUANCTL_PATH), args, true);
        QCOMPARE(r.code, code);
        if (!out.isEmpty())
            QCOMPARE(r.out, out);
        const QStringList files = loadedFiles(r.err);
        if (files.isEmpty())
            QSKIP("the dynamic loader does not report the files it opens (LD_DEBUG)");
        QVERIFY2(files.join(u' ').contains(QStringLiteral("libQt6Core")), qPrintable(r.err));
        const QStringList heavy = heavyAmong(files);
        QVERIFY2(heavy.isEmpty(), qPrintable(heavy.join(u' ')));
    }

    // The other side of the same probe: a command of the module loads it and what it links.
    void otherCommandsLoadTheModule()
    {
        const Result r = run(QStringLiteral(LINGQUANCTL_PATH), {"library", "list"}, true);
        QCOMPARE(r.code, 0);
        const QStringList files = loadedFiles(r.err);
        if (files.isEmpty())
            QSKIP("the dynamic loader does not report the files it opens (LD_DEBUG)");
        const QStringList heavy = heavyAmong(files);
        QVERIFY2(heavy.join(u' ').contains(kModuleFile), qPrintable(files.join(u' ')));
        QVERIFY2(heavy.join(u' ').contains(QStringLiteral("libgstreamer")),
                 qPrintable(files.join(u' ')));
    }

    // Help's list of commands and the module's dispatch table are kept apart: every command help
    // names must be one the module (or the executable) runs. A wrong option reaches the command.
    void everyCommandHelpNamesIsRun()
    {
        const Result help = run(QStringLiteral(LINGQUANCTL_PATH), {"help"});
        QCOMPARE(help.code, 0);
        static const QRegularExpression line(QStringLiteral("^  ([a-z]+) "));
        QStringList names;
        for (const QString& l : help.out.split(u'\n')) {
            const QRegularExpressionMatch m = line.match(l);
            if (m.hasMatch() && !names.contains(m.captured(1)))
                names << m.captured(1);
        }
        QVERIFY2(names.size() > 10, qPrintable(help.out));
        for (const QString& name : names) {
            const Result r = run(QStringLiteral(LINGQUANCTL_PATH), {name, "--no-such-option"});
            QVERIFY2(r.code != 0, qPrintable(name));
            QVERIFY2(!r.err.contains(QStringLiteral("unknown command")), qPrintable(name + u' ' + r.err));
        }
    }

    void moduleFound_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("module"); // relative to the program's folder
        QTest::newRow("beside") << "beside/lingquanctl" << kModuleFile;
        QTest::newRow("installed") << "usr/bin/lingquanctl"
                                   << QStringLiteral(LQ_COMMANDS_MODULE_DIR "/") + kModuleFile;
    }

    void moduleFound()
    {
        QFETCH(QString, program);
        QFETCH(QString, module);
        const QString ctl = copy(program, module, {});
        QVERIFY(!ctl.isEmpty());
        const Result r = run(ctl, {"library", "list"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("siren.wav")), qPrintable(r.out));
    }

    void moduleMissingOrBroken_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("moduleBytes"); // empty: no module at all
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << "alone/lingquanctl" << QByteArray()
                                 << "lingquanctl: cannot find " + kModuleFile + " in ";
        QTest::newRow("not a library") << "broken/lingquanctl" << QByteArray("not a library\n")
                                       << QStringLiteral("lingquanctl: cannot load ");
    }

    void moduleMissingOrBroken()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, moduleBytes);
        QFETCH(QString, error);
        const QString module = moduleBytes.isEmpty() ? QString() : kModuleFile;
        const QString ctl = copy(program, module, moduleBytes);
        QVERIFY(!ctl.isEmpty());
        for (const QStringList& args : {QStringList{"library", "list"}, QStringList{"run"}}) {
            const Result r = run(ctl, args);
            QCOMPARE(r.code, 1);
            QCOMPARE(r.out, QString());
            QVERIFY2(r.err.startsWith(error), qPrintable(r.err));
            QCOMPARE(r.err.count(u'\n'), 1);
            QVERIFY2(r.err.endsWith(u'\n'), qPrintable(r.err));
        }
        // What the executable holds itself still works: help lists every command, the alarm
        // reports its state.
        const Result help = run(ctl, {"help"});
        QCOMPARE(help.code, 0);
        QCOMPARE(help.out, run(QStringLiteral(LINGQUANCTL_PATH), {"help"}).out);
        for (const char* command : {"  library ", "  serve ", "  run ", "  alarm start", "  where"})
            QVERIFY2(help.out.contains(QString::fromLatin1(command)), command);
        const Result status = run(ctl, {"alarm", "status"});
        QCOMPARE(status.err, QString());
        QVERIFY2(status.out.startsWith(QStringLiteral("alarm\t")), qPrintable(status.out));
    }
};

QTEST_GUILESS_MAIN(TestCliModule)
#include "tst_cli_module.moc"
