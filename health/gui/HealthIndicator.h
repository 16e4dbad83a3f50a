#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QStatusBar;
class QSystemTrayIcon;

namespace lq::health {

// Says what the health checks found where people look: a panel of its own at the right of the
// status bar ("时钟未同步", "输出已静音", "已暂停至 …") and the tray icon's tooltip under the
// next bell. Never a box: nobody may be at the screen, and a box would wait for them.
class HealthIndicator : public QObject
{
    Q_OBJECT
public:
    HealthIndicator(QStatusBar* bar, QSystemTrayIcon* tray, QObject* parent = nullptr);

    void setClockWarning(const QString& text);
    void setSoundWarning(const QString& text);
    void setSnapcastWarning(const QString& text);
    void setPauseText(const QString& text);
    // The next-bell text the tooltip starts with (the main window sets it there first).
    void setNextBell(const QString& text);

    // What the panel shows now ("" when all is well).
    QString text() const;
    QString toolTip() const;

private:
    void show();

    QPointer<QLabel> m_panel;
    QPointer<QSystemTrayIcon> m_tray;
    QString m_clock;
    QString m_sound;
    QString m_snapcast;
    QString m_pause;
    QString m_next;
};

} // namespace lq::health
