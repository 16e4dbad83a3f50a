#include "system/core/AutoStartSetting.h"

#include "platform/core/Error.h"
#include "storage/ini/IniStore.h"
#include "system/core/Autostart.h"

namespace lq {

namespace {
const QString kKey = QStringLiteral("AutoStart");
} // namespace

AutoStartSetting::AutoStartSetting(ProgramFolder folder, Autostart& autostart, QString executablePath)
    : m_folder(std::move(folder)), m_autostart(autostart), m_executablePath(std::move(executablePath))
{
}

bool AutoStartSetting::storedOn() const
{
    return ini::readString(m_folder.config(), QStringLiteral("Base"), kKey, QStringLiteral("1")) ==
           QStringLiteral("1");
}

bool AutoStartSetting::apply(bool on, Origin origin)
{
    const QString failure = on ? m_autostart.registerPath(m_executablePath) : m_autostart.unregister();
    if (!failure.isEmpty())
        throw Error(failure);
    const QString value = on ? QStringLiteral("1") : QStringLiteral("0");
    // Applied again at every start: the choice is written only when the file says otherwise.
    static const QString kAbsent = QStringLiteral("\x01<absent>");
    if (ini::readString(m_folder.config(), QStringLiteral("Base"), kKey, kAbsent) == value ||
        ini::writeString(m_folder.config(), QStringLiteral("base"), kKey, value))
        return true;
    if (origin == Origin::FromFile)
        return false;
    // The file keeps the old choice; so does the system, as far as it lets us.
    if (on)
        m_autostart.unregister();
    else
        m_autostart.registerPath(m_executablePath);
    return false;
}

QString AutoStartSetting::startupFailureText()
{
    return QStringLiteral("开启随windows自启动失败，请以管理员身份运行程序。");
}

} // namespace lq
