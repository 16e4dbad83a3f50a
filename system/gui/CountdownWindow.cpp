/*
 * Counts down to an end time on a small window. A one-second timer, started in the constructor,
 * redraws the display on each tick, and setEndTime stores the target and redraws at once. Each
 * tick closes the window once the clock has passed the end, then redraws anyway. formatLeft turns
 * the milliseconds left into hh:mm:ss. showEvent centres the window on its screen only the first
 * time it is shown.
 */
#include "system/gui/CountdownWindow.h"

#include "platform/core/Clock.h"
#include "ui_CountdownWindow.h"

#include <QScreen>

namespace lq {

CountdownWindow::CountdownWindow(Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_ui(std::make_unique<Ui::CountdownWindow>()), m_clock(clock), m_timer(new QTimer(this))
{
    m_ui->setupUi(this);
    setFixedSize(294, 185);
    showLeftText(QStringLiteral("00:00:00"));
    m_timer->setObjectName(QStringLiteral("tmr1"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CountdownWindow::onTimer);
    m_timer->start();
}

CountdownWindow::~CountdownWindow() = default;

void CountdownWindow::setEndTime(const QDateTime& endTime)
{
    m_endTime = endTime;
    // Show the time left at once rather than a second of "00:00:00", which would read as
    // "shutting down now".
    showLeft();
}

void CountdownWindow::onTimer()
{
    // Closing only hides the window. The timer keeps running, and from then on the display stays
    // at 00:00:00 because the time left is negative.
    if (m_clock.now() > m_endTime)
        close();
    showLeft();
}

void CountdownWindow::showLeft()
{
    showLeftText(formatLeft(m_clock.now().msecsTo(m_endTime)));
}

void CountdownWindow::showLeftText(const QString& text)
{
    m_text = text;
    m_ui->rzldsply1->display(text);
}

QString CountdownWindow::formatLeft(qint64 msecs)
{
    if (msecs <= 0)
        return QStringLiteral("00:00:00");
    // For example, 3,725,400 ms gives 3725 s, shown as 01:02:05. Hours wrap at 24, so 25 hours
    // left show as 01:00:00.
    const qint64 secs = msecs / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg((secs / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((secs / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

void CountdownWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Centred on the screen the first time it shows.
    if (m_placed)
        return;
    m_placed = true;
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

} // namespace lq
