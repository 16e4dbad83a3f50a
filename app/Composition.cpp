#include "app/Composition.h"

#include "app/AlarmControls.h"
#include "app/AppInfo.h"
#include "app/MainWindow.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/Holidays.h"
#include "calendar/gui/CalendarTab.h"
#include "calendar/gui/HolidayGroup.h"
#include "calendar/gui/WeekGroup.h"
#include "library/core/Library.h"
#include "library/gui/LibraryTab.h"
#include "library/gui/TrackPickerDialog.h"
#include "health/core/HealthCore.h"
#include "health/core/SoundMonitor.h"
#include "health/gui/HealthWindow.h"
#include "health/pulse/PulseSoundSource.h"
#include "health/snapcast/ServerSnapcastSource.h"
#include "journal/core/NextBell.h"
#include "journal/core/RecordingCommandRunner.h"
#include "journal/core/RingRecorder.h"
#include "platform/core/Clock.h"
#include "platform/gui/DialogFileChooser.h"
#include "platform/gui/Guarded.h"
#include "platform/gui/MessageBoxPrompter.h"
#include "playback/core/Player.h"
#include "playback/gst/GstMediaDevice.h"
#include "playback/outputs/OutputDevices.h"
#include "runtime/core/BellRuntime.h"
#include "schedule/core/DataFollower.h"
#include "schedule/core/Scheduler.h"
#include "schedule/core/SchoolYear.h"
#include "schedule/core/Timetables.h"
#include "schedule/gui/ScheduleTab.h"
#include "storage/ini/RefusedWrites.h"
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
        // The data files live beside the executable where this user may write there or where
        // they already are (then read-only), else in the user's data folder; lingquanctl finds
        // them by the same rule.
        const DataFolderChoice data = dataFolderFor(QCoreApplication::applicationDirPath());
        QDir().mkpath(data.path);
        PlatformServices services{ProgramFolder(data.path),
                                  clock,
                                  prompter,
                                  chooser,
                                  device,
                                  runner,
                                  *autostart,
                                  QCoreApplication::applicationFilePath()};
        services.outputs = [this](const OutputAddress& output) { return makeOutputDevice(clock, output); };
        return services;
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

// The bell runtime journals the program's end as it goes, after the windows.
Composition::~Composition() = default;

bool Composition::testRing(const QString& key, const QString& timetable)
{
    return m_runtime->testRing(key, timetable);
}

Scheduler& Composition::scheduler()
{
    return m_runtime->scheduler();
}

Player& Composition::player()
{
    return m_runtime->player();
}

Library& Composition::library()
{
    return m_runtime->library();
}

Holidays& Composition::holidays()
{
    return m_runtime->holidays();
}

journal::Journal& Composition::journal()
{
    return m_runtime->journal();
}

void Composition::build(const PlatformServices& services)
{
    m_services = std::make_unique<PlatformServices>(services);
    const ProgramFolder& folder = m_services->folder;
    Clock& clock = m_services->clock;
    Prompter& prompter = m_services->prompter;

    // The bells themselves, as `lingquanctl run` has them, with the pause and the clock and
    // sound checks; then what only the window program has.
    m_runtime = std::make_unique<BellRuntime>(folder, clock, m_services->device, mainWindowCaption(),
                                              m_services->changes,
                                              HealthSources{std::make_unique<health::PulseSoundSource>(),
                                                            health::makeKernelClockSource(),
                                                            health::makeNtpSyncSource()},
                                              m_services->outputs);
    m_library = &m_runtime->library();
    m_holidays = &m_runtime->holidays();
    m_player = &m_runtime->player();
    m_scheduler = &m_runtime->scheduler();
    journal::RingRecorder& recorder = m_runtime->recorder();
    m_recordingRunner = std::make_unique<journal::RecordingCommandRunner>(m_services->runner, recorder);
    m_shutdown = std::make_unique<ShutdownScheduler>(clock, *m_recordingRunner, folder);
    recorder.watch(*m_shutdown);
    m_nextBell = std::make_unique<journal::NextBell>(clock, *m_scheduler, *m_holidays, *m_library,
                                                     folder.timeMusicList());
    m_autoStart =
        std::make_unique<AutoStartSetting>(folder, m_services->autostart, m_services->executablePath);
    m_picker = std::make_unique<WindowTrackPicker>(folder);

    m_scheduleTab = new ScheduleTab(folder, clock, prompter, *m_picker, *m_library, *m_scheduler);
    m_calendarTab = new calendar::CalendarTab(folder, clock, *m_holidays, prompter, m_services->chooser,
                                              [folder] { return Timetables(folder).names(); });
    m_libraryTab = new LibraryTab(*m_library, prompter, m_services->chooser);
    m_usersTab = new UsersTab(folder, prompter);
    Scheduler* scheduler = m_scheduler;
    m_holidayGroup = new HolidayGroup(*m_holidays, prompter, [scheduler](bool on) { scheduler->setRunning(on); });
    m_weekGroup = new WeekGroup(WorkWeek(folder), prompter);
    m_autoStartGroup = new AutoStartGroup(*m_autoStart, prompter);
    m_shutdownGroup = new ShutdownGroup(*m_shutdown, clock, prompter);
    m_securityGroup = new SecurityGroup(folder, prompter);

    MainWindowParts parts;
    parts.scheduleTab = m_scheduleTab;
    parts.calendarTab = m_calendarTab;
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
    QObject::connect(m_scheduler, &Scheduler::statusChanged, window, &MainWindow::setPlaybackStatus);
    // The clock rides on the due check's tick: the idle program wakes once a second, not twice.
    QObject::connect(m_scheduler, &Scheduler::ticked, window, &MainWindow::clockTick);
    QObject::connect(m_player, &Player::statusChanged, window, &MainWindow::setPlaybackStatus);
    // A track that cannot be played ends its entry and is reported like an error that left
    // the player's handler: queued, so the box opens after the handler has finished.
    QObject::connect(
        m_player, &Player::playbackFailed, window,
        [&prompter](const QString& text) { reportError(prompter, text); }, Qt::QueuedConnection);
    // The automatic shutdown has started the system's command: the program ends.
    // exit(), not quit(): quit() would be refused by the main window, which never closes.
    QObject::connect(
        m_shutdown.get(), &ShutdownScheduler::quitRequested, qApp, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    followDataFiles();

    // The next bell, in the third status panel and the tray icon's tooltip.
    QObject::connect(m_nextBell.get(), &journal::NextBell::textChanged, window, &MainWindow::setNextBell);
    // A day or a period set in the calendar tab rings from the next second on.
    QObject::connect(m_calendarTab, &calendar::CalendarTab::calendarChanged, window,
                     [this, folder] { m_scheduler->setSchoolYear(SchoolYear::load(folder)); });
    QObject::connect(m_scheduleTab, &ScheduleTab::testRingRequested, window,
                     [this](const QString& key, const QString& timetable) { testRing(key, timetable); });
    // The library tab's (hidden) password button.
    QObject::connect(m_libraryTab, &LibraryTab::libPasswordRequested, window, [window, folder, &prompter] {
        guarded(prompter,
                [&] { PasswordDialog::run(window, PasswordDialog::kLibraryCaption, folder, prompter); });
    });
    buildHealth();
}

void Composition::buildHealth()
{
    health::HealthCore& core = *m_runtime->health();
    health::HealthWindowPlaces places;
    places.statusBar = m_window->statusBar();
    places.tray = m_window->trayIcon();
    places.trayMenu = m_window->trayMenu();
    places.settingsPage = m_window->findChild<QWidget*>(QStringLiteral("tsSet"));
    Scheduler* scheduler = m_scheduler;
    m_healthWindow = std::make_unique<health::HealthWindow>(
        core, m_services->clock, m_services->prompter, places,
        [scheduler] {
            auto keysOf = [](const NameValueList& entries) {
                QStringList keys;
                for (int i = 0; i < entries.count(); ++i)
                    keys << entries.nameAt(i);
                return keys;
            };
            // Without named timetables the default is the one today rings, listed as always.
            const QList<TimetableLines>& named = scheduler->schoolYear().named;
            if (named.isEmpty())
                return QList<health::TimetableKeys>{{QString(), keysOf(scheduler->timeList())}};
            // Else every timetable, the default first: an entry is asked for by its timetable.
            QList<health::TimetableKeys> tables{
                {calendar::defaultTimetable(), keysOf(scheduler->timeList())}};
            for (const TimetableLines& table : named)
                tables.append(health::TimetableKeys{table.name, keysOf(table.entries)});
            return tables;
        },
        [this](const QString& key, const QString& timetable) { testRing(key, timetable); });
    m_snapcastSource = std::make_unique<health::ServerSnapcastSource>();
    m_healthWindow->showSnapcast(*m_snapcastSource);
    m_alarmControls = std::make_unique<AlarmControls>(m_services->folder, m_services->clock,
                                                       m_services->prompter, core.alarm(), places.trayMenu,
                                                       places.statusBar);
    // The output chosen for the bells, or the default while it is gone.
    if (m_real) {
        GstMediaDevice* device = &m_real->device;
        health::SoundMonitor* sound = &core.sound();
        QObject::connect(sound, &health::SoundMonitor::stateChanged, m_healthWindow.get(),
                         [device, sound] { device->setOutputDevice(sound->outputDevice()); });
    }
    // The tooltip keeps the next bell first and adds the warnings under it.
    QObject::connect(m_nextBell.get(), &journal::NextBell::textChanged, m_healthWindow.get(),
                     &health::HealthWindow::setNextBell);
    // A failed bell is told at once, besides the journal.
    QObject::connect(m_player, &Player::playbackFailed, m_healthWindow.get(),
                     [this](const QString& text) { m_healthWindow->bellFailed(m_scheduler->playingTime(), text); });
    QObject::connect(m_scheduler, &Scheduler::entryFolderEmpty, m_healthWindow.get(),
                     [this](const QString& key) { m_healthWindow->bellFailed(key, QStringLiteral("文件夹中没有可播放的文件")); });
}

void Composition::followDataFiles()
{
    // The bell runtime follows the files; the windows follow it.
    m_follower = &m_runtime->follower();
    Prompter& prompter = m_services->prompter;
    // What another program changed reaches the windows as at start-up; the library tab follows
    // the library by itself. Each step guarded as the start-up loaders are.
    QObject::connect(m_follower, &DataFollower::timeMusicListReloaded, m_scheduleTab,
                     [this, &prompter] { runGuardedSteps(prompter, {[this] { m_scheduleTab->loadTimeList(); }}); });
    // A timetable made, renamed or removed elsewhere: the chooser lists it, the calendar shows it.
    QObject::connect(m_follower, &DataFollower::schoolYearReloaded, m_scheduleTab, [this, &prompter] {
        runGuardedSteps(prompter, {[this] { m_scheduleTab->loadTimeList(); }, [this] { m_calendarTab->reload(); }});
    });
    QObject::connect(m_follower, &DataFollower::configReloaded, m_window.get(), [this, &prompter] {
        ini::RefusedWrites refused;
        runGuardedSteps(prompter, {
                                      [this] { m_holidayGroup->loadHolidayList(); },
                                      [this] { m_calendarTab->reload(); },
                                      [&] { m_weekGroup->loadWeekSettings(&refused); },
                                      [&] { m_autoStartGroup->loadAutoStartSetting(&refused); },
                                      [&] { m_shutdownGroup->loadShutdownSettings(&refused); },
                                  });
        reportRefused(prompter, refused);
    });
    // Said once per file until it can be read again; the bells go on from what was loaded.
    QObject::connect(m_follower, &DataFollower::fileUnreadable, m_window.get(),
                     [this](const QString& path, const QString&) {
                         m_window->setPlaybackStatus(QStringLiteral("无法读取") + QFileInfo(path).fileName() +
                                                     QStringLiteral("，沿用已载入的数据"));
                     });
}

void Composition::loadAllData()
{
    Prompter& prompter = m_services->prompter;
    // What the settings' loaders could not write back, told once after the bells run.
    ini::RefusedWrites refused;
    runGuardedSteps(prompter, {
                                  // slHoliday, read by the due check.
                                  [this] { m_holidays->reload(); },
                                  // slTimeList.
                                  [this] { m_scheduler->reloadTimeList(); },
                                  [this] { m_library->load(); },
                                  // Needs the library for the track names.
                                  [this] { m_scheduleTab->loadTimeList(); },
                                  [this] { m_holidayGroup->loadHolidayList(); },
                                  [&] { m_weekGroup->loadWeekSettings(&refused); },
                                  [&] { m_autoStartGroup->loadAutoStartSetting(&refused); },
                                  [&] { m_shutdownGroup->loadShutdownSettings(&refused); },
                                  // From the event loop: the window is shown first.
                                  [this] { m_nextBell->refreshSoon(); },
                                  // The pause before the first tick; the health checks' first look.
                                  [this] { m_runtime->health()->start(); },
                                  // The web console's test rings are played here, between the bells;
                                  // without the link it says no ringer runs.
                                  [this] {
                                      if (QString why; !m_runtime->listenForTestRings(&why))
                                          qWarning("test rings from the web console are not answered: %s", qPrintable(why));
                                  },
                                  // Last: the due check starts ringing.
                                  [this] { m_scheduler->setRunning(true); },
                              });
    reportRefused(prompter, refused);
}

void reportRefused(Prompter& prompter, const ini::RefusedWrites& refused)
{
    if (!refused.isEmpty())
        reportError(prompter, refused.text());
}

} // namespace lq
