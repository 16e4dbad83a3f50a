/*
 * Keeps one text per health concern and, after each setter, rebuilds the status-bar panel and the
 * tray tooltip from all of them. The panel exists only when a status bar is given, and it hides
 * while every warning text is empty. The tooltip puts the next-bell line above the joined
 * warnings.
 */
#include "health/gui/HealthIndicator.h"

#include <QLabel>
#include <QStatusBar>
#include <QSystemTrayIcon>

namespace lq::health {

HealthIndicator::HealthIndicator(QStatusBar* bar, QSystemTrayIcon* tray, QObject* parent)
    : QObject(parent), m_tray(tray)
{
    if (bar) {
        m_panel = new QLabel(bar);
        m_panel->setObjectName(QStringLiteral("statHealth"));
        // Red: it is a warning, and the other panels are plain.
        m_panel->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
        m_panel->hide();
        bar->addPermanentWidget(m_panel);
    }
}

void HealthIndicator::setClockWarning(const QString& text)
{
    m_clock = text;
    show();
}

void HealthIndicator::setSoundWarning(const QString& text)
{
    m_sound = text;
    show();
}

void HealthIndicator::setSnapcastWarning(const QString& text)
{
    m_snapcast = text;
    show();
}

void HealthIndicator::setPauseText(const QString& text)
{
    m_pause = text;
    show();
}

void HealthIndicator::setNextBell(const QString& text)
{
    m_next = text;
    show();
}

QString HealthIndicator::text() const
{
    QStringList parts;
    // The order is fixed, pause first, whichever setter ran last; empty texts drop out, so no
    // stray separators appear.
    for (const QString& p : {m_pause, m_clock, m_sound, m_snapcast}) {
        if (!p.isEmpty())
            parts << p;
    }
    return parts.join(QStringLiteral("；"));
}

QString HealthIndicator::toolTip() const
{
    const QString warnings = text();
    if (warnings.isEmpty())
        return m_next;
    // For example, next bell N and warning W give "N\nW"; with no warnings the tooltip is just N.
    return m_next.isEmpty() ? warnings : m_next + u'\n' + warnings;
}

void HealthIndicator::show()
{
    const QString t = text();
    if (m_panel) {
        m_panel->setText(t);
        m_panel->setToolTip(t);
        m_panel->setVisible(!t.isEmpty());
    }
    if (m_tray)
        m_tray->setToolTip(toolTip());
}

} // namespace lq::health
