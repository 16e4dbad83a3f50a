#pragma once

#include <QString>
#include <memory>

namespace lq {

// Registration of the program to start when the user logs on.
class Autostart
{
public:
    virtual ~Autostart() = default;
    virtual bool isRegistered() const = 0;
    // Registers `path` (the executable's absolute path). Returns the failure text, or empty.
    virtual QString registerPath(const QString& path) = 0;
    // Removes the registration; nothing registered is no failure. Returns the failure text, or empty.
    virtual QString unregister() = 0;
};

// An XDG autostart entry: "<dir>/lingquan.desktop", which the desktop session starts at logon.
class XdgAutostart final : public Autostart
{
public:
    explicit XdgAutostart(QString autostartDir);

    bool isRegistered() const override;
    QString registerPath(const QString& path) override;
    QString unregister() override;

    QString entryPath() const;
    // "$XDG_CONFIG_HOME/autostart", or "~/.config/autostart" when that variable is unset,
    // empty or not an absolute path.
    static QString defaultDir();
    // The whole entry file for an executable path.
    static QByteArray entryText(const QString& executablePath);
    // One argument of an Exec line, quoted and escaped by the Desktop Entry rules (the quoting
    // rule, "%%" for a literal "%", then the string-value escapes).
    static QString quoteExecArgument(const QString& argument);

private:
    QString m_dir;
};

#ifdef Q_OS_WIN
// The string value "MP3AutoStart" under the machine-wide Run key.
class RunKeyAutostart final : public Autostart
{
public:
    bool isRegistered() const override;
    QString registerPath(const QString& path) override;
    QString unregister() override;
};
#endif

// The platform's mechanism: the Run key on Windows, an XDG autostart entry elsewhere.
std::unique_ptr<Autostart> makePlatformAutostart();

} // namespace lq
