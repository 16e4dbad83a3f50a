#include "runtime/core/BellRuntime.h"

#include "calendar/core/Holidays.h"
#include "health/core/Alarm.h"
#include "health/core/HealthCore.h"
#include "health/core/SoundMonitor.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/LookBack.h"
#include "journal/core/RingRecorder.h"
#include "journal/core/TestRing.h"
#include "library/core/Library.h"
#include "platform/core/Clock.h"
#include "playback/core/MediaDevice.h"
#include "playback/core/Player.h"
#include "playback/core/Zones.h"
#include "runtime/core/AlarmControl.h"
#include "runtime/core/AlarmRinger.h"
#include "runtime/core/TestRingLink.h"
#include "runtime/core/TestRingRequest.h"
#include "runtime/core/TestRingServer.h"
#include "schedule/core/DataFollower.h"
#include "schedule/core/LookAhead.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/Scheduler.h"
#include "schedule/core/Timetables.h"
#include "storage/files/DataFileWatcher.h"

#include <QHash>
#include <QPointer>

namespace lq {

BellRuntime::BellRuntime(const ProgramFolder& folder, const Clock& clock, MediaDevice& device,
                         const QString& programName, storage::FileChangeSource* changes, HealthSources health,
                         ZonedDevice::Factory outputs)
    : m_folder(folder), m_clock(clock), m_device(device)
{
    m_lengthPool.setMaxThreadCount(1);
    const QString journalFile = journal::journalPath(folder);
    // Read before this program journals its own start.
    const journal::RingerSigns signs = journal::readRingerSigns(journalFile);

    m_library = std::make_unique<Library>(folder);
    m_holidays = std::make_unique<Holidays>(folder);
    reloadZones();
    std::shared_ptr<const HeldZones> held = m_zones;
    m_zoned = std::make_unique<ZonedDevice>(device, std::move(outputs),
                                            [held](const QStringList& zones, QString* error) {
                                                return zoneOutputs(held->list, zones, error);
                                            });
    m_player = std::make_unique<Player>(*m_zoned);
    m_journal = std::make_unique<journal::Journal>(std::make_unique<journal::FileJournalWriter>(journalFile));
    m_recorder = std::make_unique<journal::RingRecorder>(*m_journal, clock, *m_zoned, *m_player);
    m_scheduler = std::make_unique<Scheduler>(clock, folder, *m_player, *m_holidays, *m_library);
    m_scheduler->setAnnounceSeconds(announceSecondsFor(m_zones->list));
    if (health.sound) {
        m_health = std::make_unique<health::HealthCore>(clock, folder, *m_scheduler, *m_journal, std::move(health.sound),
                                                        std::move(health.kernel), std::move(health.ntp));
        m_health->setZones(m_zones->list);
        // The start line, with what is wrong with the sound output and the clock.
        m_recorder->programStarted(m_health->startNote(programName));
        // Each bell's start line says what was wrong with its output as the check in the second
        // before it found (muted, too quiet, the chosen output gone); nothing before a first
        // reading, which would otherwise read as "no sound server".
        health::SoundMonitor* sound = &m_health->sound();
        m_recorder->setStartNote([sound] {
            return sound->hasState() ? sound->problems().join(QStringLiteral(", ")) : QString();
        });
    } else {
        m_recorder->programStarted(programName);
    }
    m_lookAhead = std::make_unique<LookAhead>(clock, *m_scheduler, *m_player, *m_library, folder);
    m_recorder->watch(*m_scheduler, *m_holidays, folder);
    m_lookBack = std::make_unique<journal::LookBack>(*m_journal, clock, *m_scheduler, journalFile);
    if (m_health)
        m_lookBack->setHoldNote([health = m_health.get()] { return health->pastHoldBack(); });
    m_lookBack->resume(signs);

    if (!changes) {
        // The calendar, the folder of timetables (a timetable made or removed) and each
        // timetable's file; timetables made later are watched once the folder's change is read.
        QStringList files{folder.timeMusicList(), folder.config(), folder.userDat(), folder.calendar(),
                          folder.timetables(), health::alarmFile(folder)};
        const Timetables timetables(folder);
        for (const QString& name : timetables.names())
            files << timetables.pathOf(name);
        auto watcher = std::make_unique<storage::DataFileWatcher>(files);
        m_watcher = watcher.get();
        // Its periodic look rides on the due check's tick too, after the tick's work.
        QObject::connect(m_scheduler.get(), &Scheduler::ticked, watcher.get(), &storage::DataFileWatcher::tick);
        m_ownChanges = std::move(watcher);
        changes = m_ownChanges.get();
    }
    m_follower = std::make_unique<DataFollower>(*changes, folder, *m_scheduler, *m_library, *m_holidays);
    if (m_watcher) {
        QObject::connect(m_follower.get(), &DataFollower::schoolYearReloaded, m_watcher, [this, folder] {
            const Timetables timetables(folder);
            QStringList files;
            for (const QString& name : timetables.names())
                files << timetables.pathOf(name);
            m_watcher->watchAlso(files);
        });
    }
    QObject::connect(m_follower.get(), &DataFollower::configReloaded, m_follower.get(), [this] { reloadZones(); });
    // After the tick's work, never inside it.
    QObject::connect(m_scheduler.get(), &Scheduler::ticked, m_follower.get(), [this] {
        if (m_zones->changesSeen != Zones::changesStored())
            reloadZones();
    });
    if (m_health) {
        m_health->follow(*m_follower, *changes);
        m_alarm = std::make_unique<AlarmRinger>(m_health->alarm(), *m_player, *m_scheduler, *m_library,
                                                *m_recorder, *m_journal, folder);
    }
}

BellRuntime::~BellRuntime()
{
    m_testRings.reset();
    m_lengthPool.waitForDone();
    m_alarm.reset();
    // The checks go before the due check they hold back and the journal they write to; the
    // start line of a bell cut off by the end must no longer ask them.
    m_recorder->setStartNote({});
    m_health.reset();
    m_recorder->programEnded();
}

void BellRuntime::reloadZones()
{
    // Counted first: a change stored while the file is read is read again at the next tick.
    m_zones->changesSeen = Zones::changesStored();
    m_zones->list = Zones(m_folder.config()).list();
    if (m_scheduler)
        m_scheduler->setAnnounceSeconds(announceSecondsFor(m_zones->list));
    // One reading for the routing and for the warning of a zone's sink that has gone.
    if (m_health)
        m_health->setZones(m_zones->list);
}

int BellRuntime::announceSecondsFor(const QList<Zone>& zones)
{
    for (const Zone& zone : zones)
        for (const OutputAddress& output : zone.outputs)
            if (output.isSnapcast())
                return kSnapcastAnnounceSeconds;
    return 1;
}

void BellRuntime::loadData()
{
    m_holidays->reload();
    m_scheduler->reloadTimeList();
    m_library->load();
}

QString BellRuntime::timetableToday() const
{
    return m_scheduler->planFor(m_clock.now().date()).timetable;
}

bool BellRuntime::testRing(const QString& key, const QString& timetable)
{
    if (m_alarm && m_alarm->isRinging())
        return false;
    const QString table = timetable.isEmpty() ? timetableToday() : timetable;
    const std::optional<DueEntry> entry = journal::storedEntry(m_folder, key, table);
    if (!entry)
        return false;
    // Named on the journal's line only where there are timetables to tell apart.
    const bool named = !timetable.isEmpty() || !m_scheduler->schoolYear().isEmpty();
    m_recorder->beginTestRing(key, named ? table : QString());
    if (!m_player->loadDueEntry(*entry, m_library->musicLib())) {
        m_recorder->testRingFolderEmpty();
        return false;
    }
    m_player->startCycle();
    return true;
}

} // namespace lq

namespace lq {

namespace {

QString busyReason(const Scheduler& scheduler, const Player& player)
{
    if (!player.isCycleTimerActive())
        return {};
    if (scheduler.playingTime().isEmpty())
        return QStringLiteral("正在试听，请稍后再试。");
    return QStringLiteral("正在播放 %1 的铃声，请稍后再试。").arg(scheduler.playingTime());
}

} // namespace

bool BellRuntime::listenForTestRings(QString* error)
{
    if (!m_testRings) {
        m_testRings = std::make_unique<TestRingServer>(
            [this](const QString& key, const QString& timetable, TestRingServer::Answer answer) {
                if (key != alarm::kChangedRequest || !timetable.isEmpty())
                    return requestTestRing(key, timetable, std::move(answer));
                if (!m_health)
                    return answer(QStringLiteral("no alarm here"));
                // Read and followed before the answer: what played has been told to stop by then.
                m_health->alarm().reload();
                answer({});
            });
    }
    return m_testRings->isListening() || m_testRings->listen(testRingSocketPath(m_folder), error);
}

std::optional<QDateTime> BellRuntime::firstDueWithin(const QDateTime& from, qint64 spanMs) const
{
    const QDateTime first = from.addMSecs(-from.time().msec()).addSecs(1);
    const QDateTime last = from.addMSecs(spanMs);
    for (QDateTime second = first; second <= last; second = second.addSecs(1)) {
        if (m_scheduler->isDueAt(second))
            return second;
    }
    return std::nullopt;
}

void BellRuntime::requestTestRing(const QString& key, const QString& timetable,
                                  std::function<void(const QString&)> answer)
{
    // Checked before the name goes near a path: it came from another program.
    if (const auto problem = testring::timetableProblem(timetable))
        return answer(*problem);
    if (!timetable.isEmpty() && !Timetables(m_folder).exists(timetable))
        return answer(testring::noTimetable(timetable));
    const std::optional<DueEntry> entry =
        journal::storedEntry(m_folder, key, timetable.isEmpty() ? timetableToday() : timetable);
    if (!entry)
        return answer(testring::noEntry());
    if (m_alarm && m_alarm->isRinging())
        return answer(QStringLiteral("紧急铃正在响，不能试听。"));
    if (m_testRingAsked)
        return answer(QStringLiteral("正在试听，请稍后再试。"));
    if (const QString busy = busyReason(*m_scheduler, *m_player); !busy.isEmpty())
        return answer(busy);
    const QStringList paths = Player::passPaths(*entry, m_library->musicLib());
    if (paths.isEmpty() || entry->repeatCount <= 0) {
        // Nothing to find out: journaled as any test ring that plays nothing.
        return answer(testRing(key, timetable) ? QString() : QStringLiteral("该目录中没有可播放的文件。"));
    }
    // Found out on a worker: the discoverer may take a while on a large file, and the due
    // check must not wait for it.
    m_testRingAsked = true;
    QPointer<QObject> self(m_scheduler.get());
    MediaDevice* device = &m_device;
    const int passes = entry->repeatCount;
    m_lengthPool.start([this, self, device, paths, passes, key, timetable, answer] {
        QHash<QString, qint64> lengths;
        qint64 pass = 0;
        for (const QString& path : paths) {
            if (!lengths.contains(path))
                lengths.insert(path, device->trackLengthMs(path));
            const qint64 ms = lengths.value(path);
            pass += ms >= 0 ? ms : kUnknownTrackMs;
        }
        const qint64 total = qMin(kLongestTestRingMs + 1, pass * passes) + kTestRingMarginMs;
        QMetaObject::invokeMethod(
            self.data(),
            [this, self, total, key, timetable, answer] {
                if (!self)
                    return;
                m_testRingAsked = false;
                if (m_alarm && m_alarm->isRinging())
                    return answer(QStringLiteral("紧急铃正在响，不能试听。"));
                if (const QString busy = busyReason(*m_scheduler, *m_player); !busy.isEmpty())
                    return answer(busy);
                if (total > kLongestTestRingMs + kTestRingMarginMs)
                    return answer(QStringLiteral("试听太长，请在程序窗口中试听。"));
                if (const std::optional<QDateTime> due = firstDueWithin(m_clock.now(), total)) {
                    return answer(QStringLiteral("%1 的铃声将在试听结束前响起，请稍后再试。")
                                      .arg(timeKey(due->time())));
                }
                answer(testRing(key, timetable) ? QString() : QStringLiteral("该目录中没有可播放的文件。"));
            },
            Qt::QueuedConnection);
    });
}

} // namespace lq
