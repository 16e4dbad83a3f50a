#include "app/MainWindow.h"

#include "app/AppInfo.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>

namespace lq {

MainWindow::MainWindow(const Clock& clock, const MainWindowParts& parts, QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::MainWindow>()), m_clock(clock),
      m_trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    m_ui->setupUi(this);

    // Single border, system menu and minimise, no maximise: the design has one fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(767, 562);
    setWindowTitle(mainWindowCaption());
    setWindowIcon(applicationIcon());

    // The status bar is 19 pixels high so the tabs keep their 543.
    statusBar()->setFixedHeight(19);
    m_clockPanel = new QLabel(statusBar());
    m_clockPanel->setObjectName(QStringLiteral("statMainPanel0"));
    // It paints its own background, so its new text each second repaints the panel alone and
    // not the status bar and window behind it.
    m_clockPanel->setAutoFillBackground(true);
    // At least the designed 180 pixels; wider when the locale's date and time need it, so the
    // clock is never cut off.
    m_clockPanel->setMinimumWidth(180);
    m_clockPanel->setFixedHeight(17);
    m_statusPanel = new QLabel(statusBar());
    m_statusPanel->setObjectName(QStringLiteral("statMainPanel1"));
    m_statusPanel->setFixedWidth(160);
    // An addition after the two designed panels; it takes the rest of the bar.
    m_nextPanel = new QLabel(statusBar());
    m_nextPanel->setObjectName(QStringLiteral("statMainPanel2"));
    statusBar()->addWidget(m_clockPanel);
    statusBar()->addWidget(m_statusPanel);
    statusBar()->addWidget(m_nextPanel, 1);

    // Shown tabs: four; "权限管理" is built but nothing ever shows it.
    m_ui->PageControl1->setTabVisible(m_ui->PageControl1->indexOf(m_ui->tspurview), false);
    m_ui->PageControl1->setCurrentWidget(m_ui->tsplaylist);

    placeParts(parts);
    buildTray();

    // The clock runs from the moment the window exists; the first panel stays empty for up
    // to a second.
    m_systemTimer = new QTimer(this);
    m_systemTimer->setObjectName(QStringLiteral("tmrSystem"));
    m_systemTimer->setInterval(1000);
    connect(m_systemTimer, &QTimer::timeout, this, [this] {
        // Firing by itself means the ticks paused: go on once a second until they return.
        if (m_systemTimer->interval() != 1000)
            m_systemTimer->setInterval(1000);
        updateClock();
    });
    m_systemTimer->start();
}

MainWindow::~MainWindow() = default;

void MainWindow::placeParts(const MainWindowParts& parts)
{
    fillPage(m_ui->tsplaylist, parts.scheduleTab);
    addCalendarTab(parts.calendarTab);
    fillPage(m_ui->tslib, parts.libraryTab);
    fillPage(m_ui->tspurview, parts.usersTab);
    placeGroup(parts.holidayGroup, QRect(1, 0, 360, 209), true);
    placeGroup(parts.autoStartGroup, QRect(0, 216, 257, 57), true);
    placeGroup(parts.weekGroup, QRect(264, 216, 185, 209), false);
    placeGroup(parts.shutdownGroup, QRect(0, 280, 257, 81), true);
    placeGroup(parts.securityGroup, QRect(0, 368, 257, 105), false);
}

void MainWindow::fillPage(QWidget* page, QWidget* content)
{
    if (!content)
        return;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void MainWindow::addCalendarTab(QWidget* content)
{
    if (!content)
        return;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsCalendar"));
    fillPage(page, content);
    m_ui->PageControl1->insertTab(m_ui->PageControl1->indexOf(m_ui->tsplaylist) + 1, page,
                                  QStringLiteral("校历"));
}

void MainWindow::placeGroup(QWidget* group, const QRect& geometry, bool visible)
{
    if (!group)
        return;
    group->setParent(m_ui->tsSet);
    group->setGeometry(geometry);
    group->setVisible(visible);
}

void MainWindow::buildTray()
{
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("pm1"));
    m_trayMenu->addSeparator();
    QAction* quit = m_trayMenu->addAction(QStringLiteral("退出"));
    quit->setObjectName(QStringLiteral("N4"));
    connect(quit, &QAction::triggered, this, &MainWindow::quitRequested);
    // Queued, so the menu has closed before the event loop ends. exit(), not quit(): Qt 6's
    // quit() first asks every window to close and gives up when one refuses, and this window
    // refuses every close request (it hides to the tray instead).
    connect(
        this, &MainWindow::quitRequested, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

    m_tray = new QSystemTrayIcon(applicationIcon(), this);
    m_tray->setObjectName(QStringLiteral("RzTrayIcon1"));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            restoreFromTray();
    });
    // Shown even while the desktop has no tray yet: Qt adds it when one appears.
    m_tray->show();
}

void MainWindow::setPlaybackStatus(const QString& text)
{
    m_statusPanel->setText(text);
    statusBar()->setToolTip(text);
}

void MainWindow::setNextBell(const QString& text)
{
    m_nextPanel->setText(text);
    m_tray->setToolTip(text);
}

void MainWindow::updateClock()
{
    // In the tray (hidden after being shown) or minimised nobody sees the clock: it is brought
    // up to date when the window comes back instead of every second.
    if (isMinimized() || (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)))
        return;
    const QDateTime now = m_clock.now();
    const QLocale locale = QLocale::system();
    if (m_clockFormat.isEmpty() || locale.name() != m_clockLocale) {
        // The long time format of some locales ends in the time zone ("t"); the clock shows
        // the time of day only. Worked out once, not every second.
        QString timeFormat = locale.timeFormat(QLocale::LongFormat);
        timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
        m_clockFormat = timeFormat.trimmed();
        m_clockLocale = locale.name();
    }
    const QString text = QStringLiteral("当前时间：") + locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                         locale.toString(now.time(), m_clockFormat);
    if (text == m_clockPanel->text())
        return;
    // A panel of fixed size repaints itself only: its new text does not lay the status bar
    // out again. Wide enough for the widest date and time of the locale, so it is never cut.
    const int needed = m_clockPanel->fontMetrics().horizontalAdvance(text) + 12;
    if (needed > m_clockPanel->width() || m_clockPanel->minimumWidth() != m_clockPanel->maximumWidth()) {
        const QString widest = QStringLiteral("当前时间：") +
                               locale.toString(QDate(2000, 12, 28), QLocale::ShortFormat) + u' ' +
                               locale.toString(QTime(23, 58, 58), m_clockFormat);
        m_clockPanel->setFixedWidth(
            std::max({180, needed, m_clockPanel->fontMetrics().horizontalAdvance(widest) + 12}));
    }
    m_clockPanel->setText(text);
}

void MainWindow::clockTick()
{
    // A second and a half: the calls come once a second, so the own timer never fires beside
    // them, yet the clock goes on should they pause.
    m_systemTimer->start(1500);
    updateClock();
}

void MainWindow::hideToTray()
{
    if (m_trayAvailable && m_trayAvailable()) {
        hide();
    } else if (!isMinimized()) {
        // Without a tray a hidden window could never come back.
        showMinimized();
    }
}

void MainWindow::restoreFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close request never closes the window (the session's log-off request included);
    // only "退出" ends the program.
    event->ignore();
    hideToTray();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    updateClock();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        updateClock();
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_trayAvailable && m_trayAvailable()) {
        // Hidden after the state change has been processed, so restoring starts from a
        // consistent state.
        QMetaObject::invokeMethod(this, &MainWindow::hide, Qt::QueuedConnection);
    }
}

} // namespace lq
