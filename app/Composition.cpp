#include "app/Composition.h"

#include "app/AppInfo.h"
#include "app/MainWindow.h"
#include "calendar/core/Holidays.h"
#include "calendar/gui/HolidayGroup.h"
#include "calendar/gui/WeekGroup.h"
#include "library/core/Library.h"
#include "library/gui/LibraryTab.h"
#include "library/gui/TrackPickerDialog.h"
#include "health/core/HealthCore.h"
#include "health/core/SoundMonitor.h"
#include "health/gui/HealthWindow.h"
#include "health/pulse/PulseSoundSource.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/NextBell.h"
#include "journal/core/RecordingCommandRunner.h"
#include "journal/core/RingRecorder.h"
#include "journal/core/TestRing.h"
#include "platform/core/Clock.h"
#include "platform/gui/DialogFileChooser.h"
#include "platform/gui/Guarded.h"
#include "platform/gui/MessageBoxPrompter.h"
#include "playback/core/Player.h"
#include "playback/gst/GstMediaDevice.h"
#include "schedule/core/DataFollower.h"
#include "schedule/core/LookAhead.h"
#include "schedule/core/Scheduler.h"
#include "schedule/gui/ScheduleTab.h"
#include "storage/files/DataFileWatcher.h"
#include "system/core/AutoStartSetting.h"
#include "system/core/Autostart.h"
#include "system/core/CommandRunner.h"
#include "system/core/DataFolder.h"
#include "system/core/ShutdownScheduler.h"
#include "system/gui/AutoStartGroup.h"
#include "system/gui/ShutdownGroup.h"
#include "users/gui/PasswordDialog.h"
#include "users/gui/SecurityGroup.h"
#include "users/gui/UsersTab.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace lq {

// The track picker opens over the main window, which exists only after the schedule tab that
// needs the picker has been built.
class WindowTrackPicker final : public TrackPicker
{
public:
    explicit WindowTrackPicker(ProgramFolder folder) : m_folder(std::move(folder)) {}
    void setWindow(QWidget* window) { m_window = window; }
    PickResult pick(int initialType) override
    {
        return DialogTrackPicker(m_folder, m_window.data()).pick(initialType);
    }

private:
    ProgramFolder m_folder;
    QPointer<QWidget> m_window;
};

struct Composition::RealPlatform
{
    SystemClock clock;
    MessageBoxPrompter prompter;
    DialogFileChooser chooser;
    GstMediaDevice device{clock};
    ProcessCommandRunner runner;
    std::unique_ptr<Autostart> autostart = makePlatformAutostart();

    PlatformServices services()
    {
        // The data files live beside the executable where this user may write there, else in
        // the user's data folder; lingquanctl finds them by the same rule.
        const DataFolderChoice data = dataFolderFor(QCoreApplication::applicationDirPath());
        QDir().mkpath(data.path);
        return PlatformServices{ProgramFolder(data.path),
                                clock,
                                prompter,
                                chooser,
                                device,
                                runner,
                                *autostart,
                                QCoreApplication::applicationFilePath()};
    }
};

int runGuardedSteps(Prompter& prompter, const std::initializer_list<std::function<void()>>& steps)
{
    int failed = 0;
    for (const auto& step : steps) {
        if (!guarded(prompter, step))
            ++failed;
    }
    return failed;
}

Composition::Composition() : m_real(std::make_unique<RealPlatform>())
{
    build(m_real->services());
}

Composition::Composition(const PlatformServices& services)
{
    build(services);
}

Composition::~Composition()
{
    // The journal's last line; the journal then waits a bounded time for its queue.
    if (m_recorder)
        m_recorder->programEnded();
}

bool Composition::testRing(const QString& key)
{
    const std::optional<DueEntry> entry = journal::storedEntry(m_services->folder, key);
    if (!entry)
        return false;
    m_recorder->beginTestRing(key);
    if (!m_player->loadDueEntry(*entry, m_library->musicLib())) {
        m_journal->record({m_services->clock.now(), journal::event::kFailed, key, std::nullopt, {},
                           QStringLiteral("test: empty folder")});
        return false;
    }
    m_player->startCycle();
    return true;
}

void Composition::build(const PlatformServices& services)
{
    m_services = std::make_unique<PlatformServices>(services);
    const ProgramFolder& folder = m_services->folder;
    Clock& clock = m_services->clock;
    Prompter& prompter = m_services->prompter;

    m_library = std::make_unique<Library>(folder);
    m_holidays = std::make_unique<Holidays>(folder);
    m_player = std::make_unique<Player>(m_services->device);
    m_journal = std::make_unique<journal::Journal>(
        std::make_unique<journal::FileJournalWriter>(journal::journalPath(folder)));
    m_recorder = std::make_unique<journal::RingRecorder>(*m_journal, clock, m_services->device, *m_player);
    m_recordingRunner = std::make_unique<journal::RecordingCommandRunner>(m_services->runner, *m_recorder);
    m_scheduler = std::make_unique<Scheduler>(clock, folder, *m_player, *m_holidays, *m_library);
    m_lookAhead = std::make_unique<LookAhead>(clock, *m_scheduler, *m_player, *m_library, folder);
    m_shutdown = std::make_unique<ShutdownScheduler>(clock, *m_recordingRunner, folder);
    m_recorder->watch(*m_scheduler, *m_holidays, folder);
    m_recorder->watch(*m_shutdown);
    m_nextBell = std::make_unique<journal::NextBell>(clock, *m_scheduler, *m_holidays, *m_library,
                                                     folder.timeMusicList());
    m_autoStart =
        std::make_unique<AutoStartSetting>(folder, m_services->autostart, m_services->executablePath);
    m_picker = std::make_unique<WindowTrackPicker>(folder);

    m_scheduleTab = new ScheduleTab(folder, clock, prompter, *m_picker, *m_library, *m_scheduler);
    m_libraryTab = new LibraryTab(*m_library, prompter, m_services->chooser);
    m_usersTab = new UsersTab(folder, prompter);
    Scheduler* scheduler = m_scheduler.get();
    m_holidayGroup = new HolidayGroup(*m_holidays, prompter, [scheduler](bool on) { scheduler->setRunning(on); });
    m_weekGroup = new WeekGroup(WorkWeek(folder), prompter);
    m_autoStartGroup = new AutoStartGroup(*m_autoStart, prompter);
    m_shutdownGroup = new ShutdownGroup(*m_shutdown, clock, prompter);
    m_securityGroup = new SecurityGroup(folder, prompter);

    MainWindowParts parts;
    parts.scheduleTab = m_scheduleTab;
    parts.libraryTab = m_libraryTab;
    parts.usersTab = m_usersTab;
    parts.holidayGroup = m_holidayGroup;
    parts.autoStartGroup = m_autoStartGroup;
    parts.weekGroup = m_weekGroup;
    parts.shutdownGroup = m_shutdownGroup;
    parts.securityGroup = m_securityGroup;
    m_window = std::make_unique<MainWindow>(clock, parts);
    m_picker->setWindow(m_window.get());

    MainWindow* window = m_window.get();
    // The second status panel and the bar's hint follow the due check and the player.
    QObject::connect(m_scheduler.get(), &Scheduler::statusChanged, window, &MainWindow::setPlaybackStatus);
    // The clock rides on the due check's tick: the idle program wakes once a second, not twice.
    QObject::connect(m_scheduler.get(), &Scheduler::ticked, window, &MainWindow::clockTick);
    QObject::connect(m_player.get(), &Player::statusChanged, window, &MainWindow::setPlaybackStatus);
    // A track that cannot be played ends its entry and is reported like an error that left
    // the player's handler: queued, so the box opens after the handler has finished.
    QObject::connect(
        m_player.get(), &Player::playbackFailed, window,
        [&prompter](const QString& text) { reportError(prompter, text); }, Qt::QueuedConnection);
    // The automatic shutdown has started the system's command: the program ends.
    // exit(), not quit(): quit() would be refused by the main window, which never closes.
    QObject::connect(
        m_shutdown.get(), &ShutdownScheduler::quitRequested, qApp, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    followDataFiles();

    // The next bell, in the third status panel and the tray icon's tooltip.
    QObject::connect(m_nextBell.get(), &journal::NextBell::textChanged, window, &MainWindow::setNextBell);
    QObject::connect(m_scheduleTab, &ScheduleTab::testRingRequested, window,
                     [this](const QString& key) { testRing(key); });
    // The library tab's (hidden) password button.
    QObject::connect(m_libraryTab, &LibraryTab::libPasswordRequested, window, [window, folder, &prompter] {
        guarded(prompter,
                [&] { PasswordDialog::run(window, PasswordDialog::kLibraryCaption, folder, prompter); });
    });
    buildHealth();
}

void Composition::buildHealth()
{
    const ProgramFolder& folder = m_services->folder;
    m_health = std::make_unique<health::HealthCore>(
        m_services->clock, folder, *m_scheduler, *m_journal, std::make_unique<health::PulseSoundSource>(),
        health::makeKernelClockSource(), health::makeNtpSyncSource());
    m_health->follow(*m_follower);
    // The start line, with what is wrong with the sound output and the clock.
    m_recorder->programStarted(m_health->startNote(mainWindowCaption()));
    health::HealthWindowPlaces places;
    places.statusBar = m_window->statusBar();
    places.tray = m_window->trayIcon();
    places.trayMenu = m_window->trayMenu();
    places.settingsPage = m_window->findChild<QWidget*>(QStringLiteral("tsSet"));
    Scheduler* scheduler = m_scheduler.get();
    m_healthWindow = std::make_unique<health::HealthWindow>(
        *m_health, m_services->clock, m_services->prompter, places,
        [scheduler] {
            QStringList keys;
            for (int i = 0; i < scheduler->timeList().count(); ++i)
                keys << scheduler->timeList().nameAt(i);
            return keys;
        },
        [this](const QString& key) { testRing(key); });
    // The output chosen for the bells, or the default while it is gone.
    if (m_real) {
        GstMediaDevice* device = &m_real->device;
        health::SoundMonitor* sound = &m_health->sound();
        QObject::connect(sound, &health::SoundMonitor::stateChanged, m_healthWindow.get(),
                         [device, sound] { device->setOutputDevice(sound->outputDevice()); });
    }
    // The tooltip keeps the next bell first and adds the warnings under it.
    QObject::connect(m_nextBell.get(), &journal::NextBell::textChanged, m_healthWindow.get(),
                     &health::HealthWindow::setNextBell);
    // A failed bell is told at once, besides the journal.
    QObject::connect(m_player.get(), &Player::playbackFailed, m_healthWindow.get(),
                     [this](const QString& text) { m_healthWindow->bellFailed(m_scheduler->playingTime(), text); });
    QObject::connect(m_scheduler.get(), &Scheduler::entryFolderEmpty, m_healthWindow.get(),
                     [this](const QString& key) { m_healthWindow->bellFailed(key, QStringLiteral("文件夹中没有可播放的文件")); });
}

void Composition::followDataFiles()
{
    const ProgramFolder& folder = m_services->folder;
    storage::FileChangeSource* changes = m_services->changes;
    if (!changes) {
        auto watcher = std::make_unique<storage::DataFileWatcher>(
            QStringList{folder.timeMusicList(), folder.config(), folder.userDat()});
        // Its periodic look rides on the due check's tick too, after the tick's work.
        QObject::connect(m_scheduler.get(), &Scheduler::ticked, watcher.get(), &storage::DataFileWatcher::tick);
        m_ownChanges = std::move(watcher);
        changes = m_ownChanges.get();
    }
    m_follower = std::make_unique<DataFollower>(*changes, folder, *m_scheduler, *m_library, *m_holidays);
    Prompter& prompter = m_services->prompter;
    // What another program changed reaches the windows as at start-up; the library tab follows
    // the library by itself. Each step guarded as the start-up loaders are.
    QObject::connect(m_follower.get(), &DataFollower::timeMusicListReloaded, m_scheduleTab,
                     [this, &prompter] { runGuardedSteps(prompter, {[this] { m_scheduleTab->loadTimeList(); }}); });
    QObject::connect(m_follower.get(), &DataFollower::configReloaded, m_window.get(), [this, &prompter] {
        runGuardedSteps(prompter, {
                                      [this] { m_holidayGroup->loadHolidayList(); },
                                      [this] { m_weekGroup->loadWeekSettings(); },
                                      [this] { m_autoStartGroup->loadAutoStartSetting(); },
                                      [this] { m_shutdownGroup->loadShutdownSettings(); },
                                  });
    });
    // Said once per file until it can be read again; the bells go on from what was loaded.
    QObject::connect(m_follower.get(), &DataFollower::fileUnreadable, m_window.get(),
                     [this](const QString& path, const QString&) {
                         m_window->setPlaybackStatus(QStringLiteral("无法读取") + QFileInfo(path).fileName() +
                                                     QStringLiteral("，沿用已载入的数据"));
                     });
}

void Composition::loadAllData()
{
    Prompter& prompter = m_services->prompter;
    runGuardedSteps(prompter, {
                                  // slHoliday, read by the due check.
                                  [this] { m_holidays->reload(); },
                                  // slTimeList.
                                  [this] { m_scheduler->reloadTimeList(); },
                                  [this] { m_library->load(); },
                                  // Needs the library for the track names.
                                  [this] { m_scheduleTab->loadTimeList(); },
                                  [this] { m_holidayGroup->loadHolidayList(); },
                                  [this] { m_weekGroup->loadWeekSettings(); },
                                  [this] { m_autoStartGroup->loadAutoStartSetting(); },
                                  [this] { m_shutdownGroup->loadShutdownSettings(); },
                                  // From the event loop: the window is shown first.
                                  [this] { m_nextBell->refreshSoon(); },
                                  // The pause before the first tick; the health checks' first look.
                                  [this] { m_health->start(); },
                                  // Last: the due check starts ringing.
                                  [this] { m_scheduler->setRunning(true); },
                              });
}

} // namespace lq
