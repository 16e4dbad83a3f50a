/*
 * Builds and reads back the holder name that lingquanctl records beside the instance lock, and
 * picks the window program's refusal text from it: companionHolderName makes the name,
 * serviceOfHolder takes the unit name back out, and instanceRefusalText chooses the service text,
 * the plain-companion text or the caller's ordinary text.
 */
#include "system/core/InstanceHolder.h"

namespace lq {

namespace {
const QString kCompanion = QStringLiteral("lingquanctl");
} // namespace

QString companionHolderName(const QString& serviceName)
{
    const QString name = serviceName.trimmed();
    // A blank or whitespace-only service name gives plain "lingquanctl"; " x " gives
    // "lingquanctl:x".
    return name.isEmpty() ? kCompanion : kCompanion + u':' + name;
}

QString serviceOfHolder(const QString& holderName)
{
    const QString prefix = kCompanion + u':';
    return holderName.startsWith(prefix) ? holderName.mid(prefix.size()) : QString();
}

QString instanceRefusalText(const QString& holderName, const QString& ordinaryText)
{
    const QString service = serviceOfHolder(holderName);
    if (!service.isEmpty())
        return QStringLiteral("铃声服务 %1 正在运行，窗口程序不能同时打铃。\n"
                              "要改用窗口程序，请先停止服务：systemctl --user stop %1")
            .arg(service);
    if (holderName == kCompanion)
        return QStringLiteral("lingquanctl run 正在运行，窗口程序不能同时打铃。\n"
                              "要改用窗口程序，请先结束 lingquanctl run。");
    return ordinaryText;
}

} // namespace lq
