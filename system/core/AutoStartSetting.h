#pragma once

#include "storage/files/ProgramFolder.h"

#include <QString>

namespace lq {

class Autostart;

// The start-at-logon choice: key "AutoStart" of Config.ini ("1" registered, "0" not, missing
// counts as "1"), applied to the platform's autostart mechanism at every start and click.
class AutoStartSetting
{
public:
    AutoStartSetting(ProgramFolder folder, Autostart& autostart, QString executablePath);

    // The stored choice: on exactly when the text read is "1".
    bool storedOn() const;
    // Where a choice comes from: the user (Choice), or the file itself at a load (FromFile:
    // the stored choice as read, its default included).
    enum class Origin
    {
        Choice,
        FromFile,
    };
    // Registers (on) or removes (off) the executable, then stores the choice. A failure is
    // thrown as lq::Error with the mechanism's text; the stored choice then stays as it was.
    // False when the file refuses the choice (ini::lastWriteError() says why). A Choice's
    // registration is then undone as far as the system allows, so the system keeps following
    // the file; a choice FromFile is what the file already says, so its registration stays.
    bool apply(bool on, Origin origin = Origin::Choice);

    QString configFile() const { return m_folder.config(); }
    QString executablePath() const { return m_executablePath; }

    // The prompt shown when the registration fails during start-up.
    static QString startupFailureText();

private:
    ProgramFolder m_folder;
    Autostart& m_autostart;
    QString m_executablePath;
};

} // namespace lq
