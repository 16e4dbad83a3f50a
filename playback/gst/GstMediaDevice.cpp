#include "playback/gst/GstMediaDevice.h"

#include "platform/core/Clock.h"
#include "playback/gst/GstTrack.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <gst/pbutils/pbutils.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace lq {

// When each track was set playing and when its first sample came, for a look at the timing:
// QT_LOGGING_RULES="lingquan.playback.debug=true".
Q_LOGGING_CATEGORY(lcPlayback, "lingquan.playback", QtWarningMsg)

namespace {

QString quoted(const QString& path)
{
    return u'"' + path + u'"';
}

// The obvious cases are caught at once, with a text that says what is wrong.
QString checkPlayableFile(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("没有指定要播放的文件");
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("找不到文件 %1").arg(quoted(path));
    if (info.isDir())
        return QStringLiteral("%1 是文件夹，不是音频文件").arg(quoted(path));
    if (!info.isFile())
        return QStringLiteral("%1 不是普通文件").arg(quoted(path));
    if (!info.isReadable())
        return QStringLiteral("无法读取文件 %1").arg(quoted(path));
    if (info.size() == 0)
        return QStringLiteral("文件 %1 是空的").arg(quoted(path));
    return {};
}

// Moments of the schedule are whole seconds; the caller's count of milliseconds was taken a
// moment before ours, so a moment just past a whole second means that second.
QDateTime snapToSecond(const QDateTime& t)
{
    const int ms = t.time().msec();
    if (ms <= 3)
        return t.addMSecs(-ms);
    if (ms >= 997)
        return t.addMSecs(1000 - ms);
    return t;
}

// The audio converter's fast paths are compiled at run time by liborc into a file it maps from
// XDG_RUNTIME_DIR (else HOME, TMPDIR, /tmp). On a full file system the file is made but its
// pages cannot be, and writing the code kills the process with SIGBUS at the first bell. The
// library's compiled-in versions of the same routines need no file and are quick enough for a
// bell; a user who set ORC_CODE keeps the choice. Set before any pipeline exists: liborc reads
// it once, when the first element that uses it starts.
void useCodeWithoutFiles()
{
    if (!qEnvironmentVariableIsSet("ORC_CODE"))
        qputenv("ORC_CODE", "backup");
}

} // namespace

// Where the worker threads' reports go: the device while it lives.
struct GstMediaDevice::Mailbox
{
    std::mutex mutex;
    GstMediaDevice* device = nullptr;
    std::atomic<int> tearingDown{0};
};

// A track as the device sees it, on the main thread.
struct GstMediaDevice::Slot
{
    quint64 id = 0;
    QString path;
    std::shared_ptr<gst::Track> track;
    QDateTime dueAt;        // the moment it was prepared for (invalid: none)
    bool timed = false;     // the device starts it at dueAt
    bool built = false;     // ready: start() is all that is left
    bool wanted = false;    // asked to play (by play() or its moment)
    bool started = false;   // set playing
    bool ended = false;     // played to its end
    int volume = 100;       // what it was built with
    QString error;          // it cannot be played
    QDateTime firstSample;
    // Set playing ahead of its moment: the clock then, and the real time since.
    QDateTime leadClock;
    QElapsedTimer leadSince;
};

GstMediaDevice::GstMediaDevice(const Clock& clock, QString sink, QObject* parent)
    : QObject(parent), m_clock(clock), m_sink(std::move(sink)), m_mailbox(std::make_shared<Mailbox>())
{
    useCodeWithoutFiles();
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    m_mailbox->device = this;
    // Building and tearing down may each take a while (a sound server that is slow to answer,
    // a broken file); enough threads that one never waits behind another.
    m_pool.setMaxThreadCount(4);
    m_startTimer.setSingleShot(true);
    m_startTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_startTimer, &QTimer::timeout, this, &GstMediaDevice::onStartTimer);
    m_claimTimer.setSingleShot(true);
    connect(&m_claimTimer, &QTimer::timeout, this, &GstMediaDevice::onClaimTimer);
    m_leadTimer.setInterval(10);
    m_leadTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_leadTimer, &QTimer::timeout, this, &GstMediaDevice::onLeadTimer);
}

GstMediaDevice::~GstMediaDevice()
{
    {
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->device = nullptr;
    }
    retire(m_active);
    retire(m_standby);
    for (std::unique_ptr<Slot>& fading : m_fading)
        retire(fading);
    m_pool.waitForDone();
}

QString GstMediaDevice::defaultSink()
{
    return qEnvironmentVariable("LINGQUAN_AUDIO_SINK");
}

std::unique_ptr<GstMediaDevice::Slot> GstMediaDevice::makeSlot(const QString& path)
{
    auto slot = std::make_unique<Slot>();
    slot->id = m_nextId++;
    slot->path = path;
    const quint64 id = slot->id;
    std::shared_ptr<Mailbox> mailbox = m_mailbox;
    slot->track = std::make_shared<gst::Track>(path, m_sink, [mailbox, id](const gst::TrackEvent& event) {
        std::lock_guard lock(mailbox->mutex);
        if (GstMediaDevice* device = mailbox->device)
            QMetaObject::invokeMethod(device, [device, id, event] { device->onEvent(id, event); },
                                      Qt::QueuedConnection);
    });
    slot->track->setDevice(m_outputDevice);
    slot->track->setVolume(m_volume / 100.0);
    slot->track->setFallback(!m_strictOutput);
    slot->volume = m_volume;
    m_pool.start([track = slot->track] { track->build(); });
    return slot;
}

void GstMediaDevice::retire(std::unique_ptr<Slot>& slot)
{
    if (!slot)
        return;
    if (slot->track) {
        slot->track->cancel();
        std::shared_ptr<Mailbox> mailbox = m_mailbox;
        ++mailbox->tearingDown;
        m_pool.start([track = std::move(slot->track), mailbox]() mutable {
            track->tearDown();
            track.reset();
            --mailbox->tearingDown;
        });
    }
    slot.reset();
}

void GstMediaDevice::setRoute(const QStringList& zones, int volumePercent)
{
    Q_UNUSED(zones);
    m_volume = std::clamp(volumePercent, 0, 100);
}

void GstMediaDevice::close()
{
    retire(m_active);
}

void GstMediaDevice::fadeOut(int fadeMs)
{
    const bool playing = m_active && m_active->started && m_active->track;
    const int silentInMs = playing ? m_active->track->fadeOut(fadeMs) : -1;
    if (silentInMs < 0)
        return close();
    const quint64 id = m_active->id;
    m_fading.push_back(std::move(m_active));
    // A little beyond the fade (the track's reckoning of what is heard may be a few
    // milliseconds off): the pipeline stops on silence, never on sound.
    QTimer::singleShot(silentInMs + 30, this, [this, id] {
        for (auto it = m_fading.begin(); it != m_fading.end(); ++it) {
            if ((*it)->id == id) {
                retire(*it);
                m_fading.erase(it);
                return;
            }
        }
    });
}

QString GstMediaDevice::open(const QString& path)
{
    retire(m_active);
    m_error = checkPlayableFile(path);
    if (!m_error.isEmpty())
        return m_error;
    bool takeOver = false;
    if (m_standby && m_standby->path == path && m_standby->volume == m_volume) {
        // Started, or waiting for a moment close enough; one kept for a moment the clock went
        // past is kept only while the claim timer runs. A failure found ahead counts only
        // around its own moment: the file may have been replaced since.
        const qint64 remaining = m_clock.now().msecsTo(m_standby->dueAt);
        if (m_standby->wanted)
            takeOver = true;
        else if (m_standby->timed)
            takeOver = remaining < kTakeOverEarlyMs;
        else if (!m_standby->error.isEmpty())
            takeOver = remaining < kTakeOverEarlyMs && remaining > -kClaimGraceMs;
        else
            takeOver = m_claimTimer.isActive();
    }
    if (takeOver) {
        m_active = std::move(m_standby);
        m_claimTimer.stop();
        m_error = m_active->error;
        // Found before this call, so it is told from the event loop, as if just heard.
        if (!m_active->error.isEmpty() || m_active->ended)
            QMetaObject::invokeMethod(this, [this] { notifyModeChanged(); }, Qt::QueuedConnection);
    } else {
        // A track the device already started that the caller's tick opens something else
        // instead of (its entry was changed in its last second) must not sound on beside it.
        if (m_standby && m_standby->wanted) {
            retire(m_standby);
            m_claimTimer.stop();
        }
        m_active = makeSlot(path);
    }
    return {};
}

void GstMediaDevice::play()
{
    if (!m_active || m_active->wanted)
        return;
    // Taken over before its moment: the moment starts it, not the caller.
    if (m_active->timed && m_clock.now() < m_active->dueAt)
        return;
    startSlot(*m_active);
}

void GstMediaDevice::startSlot(Slot& slot)
{
    slot.timed = false;
    slot.wanted = true;
    if (slot.built && !slot.started && slot.error.isEmpty()) {
        slot.started = true;
        slot.track->start(firstSampleAtUs(slot));
    }
}

qint64 GstMediaDevice::firstSampleAtUs(const Slot& slot) const
{
    if (!slot.dueAt.isValid())
        return 0;
    // The moment is on the device's clock, the track counts on the wall clock: carried over by
    // their difference now. Within a couple of milliseconds they are the same clock read at
    // two instants, and the moment stays as it is.
    const qint64 realUs = g_get_real_time();
    qint64 offsetUs = realUs - m_clock.now().toMSecsSinceEpoch() * 1000;
    if (qAbs(offsetUs) < 2000)
        offsetUs = 0;
    const qint64 atUs = slot.dueAt.toMSecsSinceEpoch() * 1000 + offsetUs;
    // Already passed: as soon as it can.
    return atUs > realUs ? atUs : 0;
}

void GstMediaDevice::prepare(const QString& path, int msecsUntilStart)
{
    if (path.isEmpty() && msecsUntilStart < 0) {
        // Withdrawn: the entry changed in its last second and will not fall due. A track got
        // ready for it must not start by itself at the moment.
        if (m_standby && m_standby->timed) {
            retire(m_standby);
            m_claimTimer.stop();
        }
        return;
    }
    if (msecsUntilStart < 0 || !checkPlayableFile(path).isEmpty())
        return; // open() reports what is wrong
    const QDateTime due = snapToSecond(m_clock.now().addMSecs(msecsUntilStart));
    if (m_standby && m_standby->path == path && m_standby->timed && m_standby->dueAt == due &&
        m_standby->volume == m_volume)
        return; // announced again for the same moment: it is ready already
    retire(m_standby);
    m_claimTimer.stop();
    m_standby = makeSlot(path);
    m_standby->dueAt = due;
    m_standby->timed = true;
    m_startTimer.start(0);
}

GstMediaDevice::Slot* GstMediaDevice::timedSlot() const
{
    if (m_standby && m_standby->timed)
        return m_standby.get();
    if (m_active && m_active->timed)
        return m_active.get();
    return nullptr;
}

void GstMediaDevice::onStartTimer()
{
    Slot* slot = timedSlot();
    if (!slot)
        return;
    const QDateTime startAt = slot->dueAt.addMSecs(-kLeadMs);
    const qint64 remaining = m_clock.now().msecsTo(startAt);
    if (remaining > 0) {
        // Woken again at least once a second, so a clock set back or forward is seen.
        m_startTimer.start(int(qMin<qint64>(remaining, 1000)));
        return;
    }
    if (m_clock.now().msecsTo(slot->dueAt) < -kOwnStartLateMs) {
        // The clock went past the moment: whether it still plays is the caller's decision.
        slot->timed = false;
        if (slot == m_standby.get())
            m_claimTimer.start(kClaimGraceMs);
        return;
    }
    // Set playing now; the track waits out the rest of the lead in silence. startSlot() ends
    // its timing, so the moment is taken first.
    const QDateTime due = slot->dueAt;
    if (m_clock.now() < due) {
        slot->leadClock = m_clock.now();
        slot->leadSince.start();
        m_leadId = slot->id;
        m_leadTimer.start();
    }
    startSlot(*slot);
    qCDebug(lcPlayback, "%s: set playing at %s for its moment %s", qPrintable(slot->path),
            qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
            qPrintable(due.toString(QStringLiteral("HH:mm:ss.zzz"))));
    if (slot == m_standby.get())
        m_claimTimer.start(kClaimGraceMs);
}

void GstMediaDevice::onLeadTimer()
{
    const bool active = m_active && m_active->id == m_leadId;
    std::unique_ptr<Slot>& holder = active ? m_active : m_standby;
    if (!holder || holder->id != m_leadId || !holder->leadSince.isValid() || holder->ended ||
        !holder->error.isEmpty()) {
        m_leadTimer.stop();
        return;
    }
    const QDateTime expected = holder->leadClock.addMSecs(holder->leadSince.elapsed());
    if (expected > holder->dueAt.addMSecs(kLeadSetBackMs)) {
        m_leadTimer.stop(); // its moment has come: from now on it is a bell that sounds
        return;
    }
    if (m_clock.now() >= expected.addMSecs(-kLeadSetBackMs))
        return;
    // The clock went back while the track waited out its lead in silence: nothing of it was
    // heard yet. Got ready afresh, it waits for its moment by the clock as if just announced.
    m_leadTimer.stop();
    const QString path = holder->path;
    const QDateTime due = holder->dueAt;
    qCDebug(lcPlayback, "%s: the clock went back before its moment %s; ready again", qPrintable(path),
            qPrintable(due.toString(QStringLiteral("HH:mm:ss.zzz"))));
    retire(holder);
    if (!active)
        m_claimTimer.stop();
    holder = makeSlot(path);
    holder->dueAt = due;
    holder->timed = true;
    m_startTimer.start(0);
}

void GstMediaDevice::onClaimTimer()
{
    if (!m_standby || m_standby->timed)
        return;
    // A track started at its moment, with the clock set back before the caller's tick could
    // claim it: the tick comes again when the clock reaches the moment once more. Cutting the
    // bell off now and starting it afresh then would ring it twice; it sounds on and waits.
    const qint64 sinceMoment = m_standby->dueAt.isValid() ? m_standby->dueAt.msecsTo(m_clock.now()) : kClaimGraceMs;
    if (m_standby->wanted && !m_standby->ended && sinceMoment < kClaimGraceMs) {
        m_claimTimer.start(int(std::clamp<qint64>(qint64(kClaimGraceMs) - sinceMoment, 100, kClaimGraceMs)));
        return;
    }
    retire(m_standby);
}

void GstMediaDevice::onEvent(quint64 id, const gst::TrackEvent& event)
{
    const bool active = m_active && m_active->id == id;
    Slot* slot = active ? m_active.get() : (m_standby && m_standby->id == id ? m_standby.get() : nullptr);
    if (!slot)
        return; // a track already let go
    switch (event.kind) {
    case gst::TrackEvent::Kind::Built:
        slot->built = true;
        if (slot->wanted && !slot->started && slot->error.isEmpty()) {
            slot->started = true;
            slot->track->start(firstSampleAtUs(*slot));
        }
        return;
    case gst::TrackEvent::Kind::Started:
        if (event.firstSampleUs != 0)
            slot->firstSample = QDateTime::fromMSecsSinceEpoch(event.firstSampleUs / 1000);
        qCDebug(lcPlayback, "%s: first sample at %s (moment %s)", qPrintable(slot->path),
                qPrintable(slot->firstSample.toString(QStringLiteral("HH:mm:ss.zzz"))),
                qPrintable(slot->dueAt.toString(QStringLiteral("HH:mm:ss.zzz"))));
        return;
    case gst::TrackEvent::Kind::Starved:
        qCWarning(lcPlayback, "%s: its sound ran dry, a block came %.1f ms late (%s)", qPrintable(slot->path),
                  event.starvedUs / 1000.0, qPrintable(event.text));
        notifyStarved(slot->path, event.starvedUs / 1000, event.text);
        return;
    case gst::TrackEvent::Kind::Ended:
        if (!slot->error.isEmpty() || slot->ended)
            return;
        slot->ended = true;
        // Its pipelines go now, not when the next bell opens its own track: closing a stream is
        // work for the sound server, which must not fall in the next bell's first milliseconds.
        if (slot->track) {
            std::unique_ptr<Slot> husk = std::make_unique<Slot>();
            husk->track = std::move(slot->track);
            retire(husk);
        }
        break;
    case gst::TrackEvent::Kind::Failed:
        if (!slot->error.isEmpty())
            return;
        slot->error = event.text;
        slot->timed = false;
        if (active)
            m_error = event.text;
        // Its pipelines go now; the slot stays to answer Error until it is closed.
        if (slot->track) {
            std::unique_ptr<Slot> husk = std::make_unique<Slot>();
            husk->track = std::move(slot->track);
            retire(husk);
        }
        break;
    }
    if (active)
        notifyModeChanged();
}

MediaDevice::Mode GstMediaDevice::mode()
{
    if (!m_active)
        return Mode::NotReady;
    if (!m_active->error.isEmpty())
        return Mode::Error;
    if (m_active->ended)
        return Mode::Stopped;
    if (m_active->wanted)
        return Mode::Playing;
    return Mode::NotReady;
}

QDateTime GstMediaDevice::firstSampleTime() const
{
    return m_active ? m_active->firstSample : QDateTime();
}

qint64 GstMediaDevice::trackLengthMs(const QString& path) const
{
    if (!checkPlayableFile(path).isEmpty())
        return -1;
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(GstClockTime(kLengthTimeoutMs) * GST_MSECOND, &error);
    g_clear_error(&error);
    if (!discoverer)
        return -1;
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    qint64 ms = -1;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        const GstClockTime duration = gst_discoverer_info_get_duration(info);
        if (GST_CLOCK_TIME_IS_VALID(duration))
            ms = qint64(duration / GST_MSECOND);
    }
    g_clear_error(&error);
    if (info)
        g_object_unref(info);
    g_object_unref(discoverer);
    return ms;
}

QString GstMediaDevice::preparedPath() const
{
    return m_standby ? m_standby->path : QString();
}

int GstMediaDevice::tracksHeld() const
{
    return int(m_active && m_active->track) + int(m_standby && m_standby->track) + int(m_fading.size());
}

int GstMediaDevice::tearingDown() const
{
    return m_mailbox->tearingDown;
}

} // namespace lq
