#include "system/core/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace lq {

namespace {
const QString kEntryName = QStringLiteral("lingquan.desktop");
const QString kProductTitle = QStringLiteral("铃泉MP3音乐定时播放器");

QString setFailure(const QString& name)
{
    return QStringLiteral("Failed to set data for '%1'").arg(name);
}

QString deleteFailure(const QString& name)
{
    return QStringLiteral("Failed to delete data for '%1'").arg(name);
}
} // namespace

XdgAutostart::XdgAutostart(QString autostartDir) : m_dir(std::move(autostartDir)) {}

QString XdgAutostart::entryPath() const
{
    return QDir(m_dir).filePath(kEntryName);
}

QString XdgAutostart::defaultDir()
{
    // Relative values are to be ignored, as the base directory rules say.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/autostart"));
}

QString XdgAutostart::quoteExecArgument(const QString& argument)
{
    // Inside double quotes, '"', '`', '$' and '\' take a backslash.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    // Field codes are expanded inside quotes too.
    quoted.replace(u'%', QStringLiteral("%%"));
    // The string-value escapes are undone before the quoting rule is applied, so every
    // backslash of the quoted form is written twice, and line breaks and tabs as escapes.
    QString value;
    for (const QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

QByteArray XdgAutostart::entryText(const QString& executablePath)
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(kProductTitle, quoteExecArgument(executablePath));
    return text.toUtf8();
}

bool XdgAutostart::isRegistered() const
{
    return QFileInfo(entryPath()).isFile();
}

QString XdgAutostart::registerPath(const QString& path)
{
    const QString file = entryPath();
    if (!QDir().mkpath(m_dir))
        return setFailure(file);
    // Written whole or not at all: a half-written entry would start nothing or something wrong.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return setFailure(file);
    const QByteArray text = entryText(QFileInfo(path).absoluteFilePath());
    if (out.write(text) != text.size() || !out.commit())
        return setFailure(file);
    return {};
}

QString XdgAutostart::unregister()
{
    const QString file = entryPath();
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink())
        return {};
    // A file that stays would still start the program at the next logon: that is a failure,
    // not a quiet success.
    if (!QFile::remove(file))
        return deleteFailure(file);
    return {};
}

#ifdef Q_OS_WIN
namespace {
const QString kRunKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kValueName = QStringLiteral("MP3AutoStart");
} // namespace

bool RunKeyAutostart::isRegistered() const
{
    const QSettings run(kRunKey, QSettings::NativeFormat);
    return run.contains(kValueName);
}

QString RunKeyAutostart::registerPath(const QString& path)
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    run.setValue(kValueName, QDir::toNativeSeparators(path));
    run.sync();
    return run.status() == QSettings::NoError ? QString() : setFailure(kValueName);
}

QString RunKeyAutostart::unregister()
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (!run.contains(kValueName))
        return {};
    run.remove(kValueName);
    run.sync();
    return run.status() == QSettings::NoError ? QString() : deleteFailure(kValueName);
}

std::unique_ptr<Autostart> makePlatformAutostart()
{
    return std::make_unique<RunKeyAutostart>();
}
#else
std::unique_ptr<Autostart> makePlatformAutostart()
{
    return std::make_unique<XdgAutostart>(XdgAutostart::defaultDir());
}
#endif

} // namespace lq
