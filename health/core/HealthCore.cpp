#include "health/core/HealthCore.h"

#include "health/core/Alarm.h"
#include "health/core/ClockMonitor.h"
#include "health/core/ClockSources.h"
#include "health/core/HealthRecorder.h"
#include "health/core/Pause.h"
#include "health/core/Sntp.h"
#include "health/core/SoundMonitor.h"
#include "health/core/StatusProbe.h"
#include "health/core/ZoneSinks.h"
#include "journal/core/JournalRecord.h"
#include "schedule/core/DataFollower.h"
#include "schedule/core/Scheduler.h"
#include "storage/files/FileChangeSource.h"

namespace lq::health {

std::unique_ptr<KernelClockSource> makeKernelClockSource()
{
    return std::make_unique<AdjtimexClockSource>();
}

std::unique_ptr<NtpSyncSource> makeNtpSyncSource()
{
    return std::make_unique<TimedatedSource>();
}

HealthCore::HealthCore(const Clock& clock, ProgramFolder folder, Scheduler& scheduler, journal::Journal& journal,
                       std::unique_ptr<SoundSource> sound, std::unique_ptr<KernelClockSource> kernel,
                       std::unique_ptr<NtpSyncSource> ntp, QObject* parent)
    : QObject(parent), m_wall(clock), m_folder(std::move(folder)), m_soundSource(std::move(sound)),
      m_kernel(std::move(kernel)), m_ntp(std::move(ntp))
{
    m_pause = std::make_unique<PauseGate>(m_folder.config(), clock);
    m_alarm = std::make_unique<AlarmGate>(alarmFile(m_folder), clock);
    m_sntp = std::make_unique<SntpOffsetSource>();
    KernelClockSource* k = m_kernel.get();
    NtpSyncSource* n = m_ntp.get();
    SntpOffsetSource* o = m_sntp.get();
    m_clock = std::make_unique<ClockMonitor>([k, n, o] { return probeClock(k, n, o); },
                                             &QDateTime::currentMSecsSinceEpoch, &steadyMsecs);
    m_sound = std::make_unique<SoundMonitor>(*m_soundSource);
    m_recorder = std::make_unique<HealthRecorder>(journal, clock);
    m_recorder->watch(scheduler, m_alarm.get());
    m_recorder->watch(*m_clock);
    m_recorder->watch(*m_sound);

    // The one point where pausing and the alarm meet the due check.
    PauseGate* gate = m_pause.get();
    AlarmGate* alarm = m_alarm.get();
    scheduler.setHoldBack(
        [gate, alarm](const QDateTime& second) { return alarm->holdsAt(second) || gate->holdsAt(second); });
    // The step watch rides on the due check's tick; no wake-up of its own.
    connect(&scheduler, &Scheduler::ticked, m_clock.get(), [this] { m_clock->onTick(); });
    // Around a bell's start the sound server is left to open the bell's stream; the output is
    // looked at again after it.
    connect(&scheduler, &Scheduler::entryDueSoon, m_sound.get(),
            [this](const QString&, const QDateTime& dueAt) { m_sound->keepQuietForBell(m_wall.now().msecsTo(dueAt)); });
}

HealthCore::~HealthCore() = default;

void HealthCore::follow(DataFollower& follower, storage::FileChangeSource& changes)
{
    connect(&follower, &DataFollower::configReloaded, this, &HealthCore::reloadSettings);
    // The ringer is told of a start or stop over its link at once; the alarm's file changed
    // any other way is read when the watcher reports it.
    const QString file = alarmFile(m_folder);
    connect(&changes, &storage::FileChangeSource::fileChanged, m_alarm.get(), [this, file](const QString& path) {
        if (path == file)
            m_alarm->reload();
    });
}

void HealthCore::reloadSettings()
{
    m_pause->reload();
    const QString server = readTimeServer(m_folder.config());
    if (server != m_timeServer) {
        m_timeServer = server;
        m_sntp->setServer(server);
        m_clock->checkNow();
    }
    m_sound->setChosenSink(readChosenSink(m_folder.config()));
}

void HealthCore::setZones(const QList<Zone>& zones)
{
    m_sound->setZoneSinks(zoneSinks(zones));
}

std::function<QString(const QDateTime&)> HealthCore::pastHoldBack() const
{
    // The alarm's own file, not the alarm as this ringer holds it: one stopped meanwhile still
    // sounded then, and one that runs now did not before its start.
    const AlarmState last = readLastAlarm(alarmFile(m_folder));
    const PauseGate* pause = m_pause.get();
    return [last, pause](const QDateTime& second) -> QString {
        if (last.soundedAt(second))
            return journal::kAlarmNote;
        return pause->holdsAt(second) ? journal::kPausedNote : QString();
    };
}

QString HealthCore::startNote(const QString& caption)
{
    const ClockState clock = probeClock(m_kernel.get(), nullptr, nullptr);
    const QStringList sound = soundProblems(m_soundSource->read(), readChosenSink(m_folder.config()));
    m_recorder->seed(clock.synchronised(), sound);
    QStringList problems = sound;
    if (clock.synchronised() == false)
        problems << QStringLiteral("clock unsynchronised");
    return health::startNote(caption, problems);
}

void HealthCore::start()
{
    reloadSettings();
    m_alarm->reload();
    m_clock->start();
    m_sound->start();
}

} // namespace lq::health
