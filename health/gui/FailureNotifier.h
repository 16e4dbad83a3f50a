#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QSystemTrayIcon;

namespace lq::health {

// Tells of a failed bell at once, besides the journal: a desktop notification through the
// freedesktop notification service on the session bus where it answers, else the tray icon's
// balloon.
class FailureNotifier : public QObject
{
    Q_OBJECT
public:
    // `send` delivers one notification and says whether the service took it; by default the
    // session bus's org.freedesktop.Notifications.
    using Sender = std::function<bool(const QString& title, const QString& body)>;
    explicit FailureNotifier(QSystemTrayIcon* tray, Sender send = {}, QObject* parent = nullptr);

    void bellFailed(const QString& key, const QString& why);

    static bool sendOverDBus(const QString& title, const QString& body);

private:
    QPointer<QSystemTrayIcon> m_tray;
    Sender m_send;
};

} // namespace lq::health
