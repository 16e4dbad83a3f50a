#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace lq::test {

// The real executable set up in `root` for a test that runs it: a copy in prog/ (it keeps its
// data files beside itself) with settings that keep it from registering at logon or ever
// shutting the machine down, and home/, config/ and run/ for its private folders. Returns the
// copy's path; empty when something could not be made.
inline QString installProgramCopy(const QString& root, const QString& executable)
{
    const QDir dir(root);
    for (const char* sub : {"prog", "home", "config", "run"})
        if (!dir.mkpath(QString::fromLatin1(sub)))
            return {};
    QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString exe = dir.filePath("prog/lingquan");
    if (!QFile::copy(executable, exe))
        return {};
    QFile config(dir.filePath("prog/Config.ini"));
    if (!config.open(QIODevice::WriteOnly) || config.write("[base]\r\nAutoStart=0\r\nShotdown=0\r\nShotdownHint=0\r\n") < 0)
        return {};
    return exe;
}

// The environment of that copy: everything it might touch stays inside `root`, no sound
// server is reached and its sound goes nowhere.
inline QProcessEnvironment programEnvironment(const QString& root)
{
    const QDir dir(root);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.insert("PULSE_SERVER", "unix:/nonexistent/lingquan-test-pulse");
    env.insert("LINGQUAN_AUDIO_SINK", "fakesink sync=true");
    return env;
}

} // namespace lq::test
