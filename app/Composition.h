#pragma once

#include "playback/core/ZonedDevice.h"
#include "storage/files/ProgramFolder.h"

#include <QString>
#include <functional>
#include <memory>

namespace lq {

namespace storage {
class FileChangeSource;
}
namespace ini {
class RefusedWrites;
}
namespace calendar {
class CalendarTab;
}
class AlarmControls;
class Autostart;
class DataFollower;
class AutoStartGroup;
class AutoStartSetting;
class BellRuntime;
class Clock;
class CommandRunner;
class FileChooser;
class HolidayGroup;
class Holidays;
class Library;
class LibraryTab;
class MainWindow;
class MediaDevice;
class Player;
class Prompter;
class ScheduleTab;
class Scheduler;
class SecurityGroup;
class ShutdownGroup;
class ShutdownScheduler;
class UsersTab;
class WeekGroup;
class WindowTrackPicker;
namespace health {
class HealthCore;
class HealthWindow;
class SnapcastSource;
} // namespace health
namespace journal {
class Journal;
class NextBell;
class RecordingCommandRunner;
} // namespace journal

// What the program needs from the machine. The real program gets the executable's folder and
// the real devices; tests hand in a temporary folder and fakes.
struct PlatformServices
{
    ProgramFolder folder;
    Clock& clock;
    Prompter& prompter;
    FileChooser& chooser;
    MediaDevice& device;
    CommandRunner& runner;
    Autostart& autostart;
    QString executablePath;
    // Tells when another program changed a data file; null: the files are watched on disk.
    storage::FileChangeSource* changes = nullptr;
    // Makes the device of each output of a zone; empty where no zone can ring.
    ZonedDevice::Factory outputs = {};
};

// The one place that builds the modules and wires them together: domain objects first, then
// their widgets, then the main window that places the widgets.
class Composition
{
public:
    // The program on this machine: the executable's folder, the system clock, message boxes,
    // file dialogs, the GStreamer media device, real commands and the desktop's autostart.
    Composition();
    explicit Composition(const PlatformServices& services);
    ~Composition();

    // The start-up loaders in their fixed order, then the due check. Each step is guarded:
    // an error is reported and the later steps still run, so one bad stored value never
    // leaves the bells silent for the day.
    void loadAllData();

    MainWindow& mainWindow() { return *m_window; }
    Scheduler& scheduler();
    Player& player();
    Library& library();
    Holidays& holidays();
    ShutdownScheduler& shutdownScheduler() { return *m_shutdown; }
    journal::Journal& journal();
    journal::NextBell& nextBell() { return *m_nextBell; }
    // Plays the stored entry `key` of `timetable` (by default the one today rings) now, as it
    // would ring, and journals it as a test.
    bool testRing(const QString& key, const QString& timetable = QString());

private:
    struct RealPlatform;
    void build(const PlatformServices& services);
    void followDataFiles();
    void buildHealth();

    std::unique_ptr<RealPlatform> m_real;
    std::unique_ptr<PlatformServices> m_services;

    // The bells, composed as `lingquanctl run` composes them: library, holidays, player, journal,
    // due check, look-ahead, look-back and the follower of the data files. The pointers below
    // name its parts.
    std::unique_ptr<BellRuntime> m_runtime;
    Library* m_library = nullptr;
    Holidays* m_holidays = nullptr;
    Player* m_player = nullptr;
    Scheduler* m_scheduler = nullptr;
    DataFollower* m_follower = nullptr;
    std::unique_ptr<journal::RecordingCommandRunner> m_recordingRunner;
    // The Snapcast servers the window asks for their players; it outlives the window's view.
    std::unique_ptr<health::SnapcastSource> m_snapcastSource;
    // Where the window shows the health checks (the checks themselves are the runtime's).
    std::unique_ptr<health::HealthWindow> m_healthWindow;
    // "紧急铃" in the tray menu and on the status bar.
    std::unique_ptr<AlarmControls> m_alarmControls;
    std::unique_ptr<ShutdownScheduler> m_shutdown;
    std::unique_ptr<journal::NextBell> m_nextBell;
    std::unique_ptr<AutoStartSetting> m_autoStart;
    std::unique_ptr<WindowTrackPicker> m_picker;

    // Owned by the main window once placed.
    ScheduleTab* m_scheduleTab = nullptr;
    calendar::CalendarTab* m_calendarTab = nullptr;
    LibraryTab* m_libraryTab = nullptr;
    UsersTab* m_usersTab = nullptr;
    HolidayGroup* m_holidayGroup = nullptr;
    WeekGroup* m_weekGroup = nullptr;
    AutoStartGroup* m_autoStartGroup = nullptr;
    ShutdownGroup* m_shutdownGroup = nullptr;
    SecurityGroup* m_securityGroup = nullptr;

    // Last, so it goes first: its widgets refer to the objects above.
    std::unique_ptr<MainWindow> m_window;
};

// Runs each step inside lq::guarded: a step's error is reported and the next step runs.
// Returns how many steps failed.
int runGuardedSteps(Prompter& prompter, const std::initializer_list<std::function<void()>>& steps);

// One general error report for all the writes a load could not make; nothing when there were none.
void reportRefused(Prompter& prompter, const ini::RefusedWrites& refused);

} // namespace lq
