/*
 * Reports a failed bell through an injectable sender and falls back to the tray balloon when the
 * sender says the message was not taken. The default sender makes a blocking Notify call on the
 * session bus; a caller may pass its own sender instead.
 */
#include "health/gui/FailureNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace lq::health {

FailureNotifier::FailureNotifier(QSystemTrayIcon* tray, Sender send, QObject* parent)
    : QObject(parent), m_tray(tray), m_send(send ? std::move(send) : Sender(&FailureNotifier::sendOverDBus))
{
}

void FailureNotifier::bellFailed(const QString& key, const QString& why)
{
    const QString title = QStringLiteral("铃声未能播放");
    // An empty key gives the reason alone; otherwise the key comes first, followed by the reason.
    const QString body = key.isEmpty() ? why : QStringLiteral("%1：%2").arg(key, why);
    if (m_send(title, body))
        return;
    // m_tray is a QPointer, so a tray icon deleted in the meantime just means no balloon; 30000 ms
    // is the requested display time.
    if (m_tray)
        m_tray->showMessage(title, body, QSystemTrayIcon::Warning, 30000);
}

bool FailureNotifier::sendOverDBus(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2)); // critical: stays until seen
    call << QStringLiteral("lingquan") << uint(0) << QStringLiteral("dialog-warning") << title << body
         << QStringList() << hints << int(-1);
    // Short: a missing or hung service must not hold the GUI thread; the tray steps in.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    // Only a proper reply counts as delivered; an error reply or a timeout returns false, and
    // bellFailed turns to the tray.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace lq::health
