/*
 * Spreads one media device over several outputs. A route of output texts sends the track to one
 * child device per output; each child is made on first use by the factory and kept under its text.
 * An empty route plays through the single device instead. setRoute() or setOutputs() fill the next
 * route, prepare() reads it at once and open() makes it the active one, so the route must be set
 * before the track's prepare() and open(). The record open() keeps of what it started drives
 * play(), mode(), errorText(), firstSampleTime() and outputOutcomes(); with no record they pass to
 * the single device.
 */
#include "playback/core/ZonedDevice.h"

namespace lq {

ZonedDevice::ZonedDevice(MediaDevice& single, Factory factory, Resolver resolver)
    : m_single(single), m_factory(std::move(factory)), m_resolver(std::move(resolver))
{
    // The single device's notices reach this device's own listeners; the destructor clears them so
    // no lambda holding `this` is left behind.
    m_single.setModeListener([this] { notifyModeChanged(); });
    m_single.setStarvedListener(
        [this](const QString& path, qint64 lateMs, const QString& why) { notifyStarved(path, lateMs, why); });
}

ZonedDevice::~ZonedDevice()
{
    m_single.setModeListener({});
    m_single.setStarvedListener({});
}

void ZonedDevice::setOutputs(const QStringList& outputs, int volumePercent)
{
    // An explicit list of outputs, with no zone problem to report.
    m_next = Route{outputs, volumePercent, {}};
}

void ZonedDevice::setRoute(const QStringList& zones, int volumePercent)
{
    Route route;
    route.volume = volumePercent;
    // Without a resolver the outputs stay empty, so every track goes to the single device.
    if (m_resolver)
        route.outputs = m_resolver(zones, &route.problem);
    m_next = route;
}

MediaDevice* ZonedDevice::deviceFor(const QString& output) const
{
    // Looks up only: never makes a device.
    const auto it = m_children.find(output);
    return it == m_children.end() ? nullptr : it->second.get();
}

MediaDevice* ZonedDevice::child(const QString& output, QString* error)
{
    // A child is made once per output text and reused; a text that fails to parse or that the
    // factory refuses is not kept, so a later call tries again.
    if (MediaDevice* made = deviceFor(output))
        return made;
    const std::optional<OutputAddress> address = OutputAddress::parse(output, error);
    if (!address)
        return nullptr;
    std::unique_ptr<MediaDevice> device = m_factory ? m_factory(*address) : nullptr;
    if (!device) {
        *error = QStringLiteral("无法使用输出 %1").arg(output);
        return nullptr;
    }
    device->setModeListener([this] { notifyModeChanged(); });
    device->setStarvedListener([this, output](const QString& path, qint64 lateMs, const QString& why) {
        // The reason names the output, e.g. "snapcast:h:1705/bells: " before the child's own text.
        notifyStarved(path, lateMs, output + QStringLiteral(": ") + why);
    });
    MediaDevice* raw = device.get();
    m_children.emplace(output, std::move(device));
    return raw;
}

void ZonedDevice::close()
{
    m_single.close();
    for (auto& [output, device] : m_children)
        device->close();
    // With no record left, mode(), errorText() and firstSampleTime() fall back to the single
    // device.
    m_playing.clear();
}

void ZonedDevice::fadeOut(int fadeMs)
{
    m_single.fadeOut(fadeMs);
    for (auto& [output, device] : m_children)
        device->fadeOut(fadeMs);
    m_playing.clear();
}

QString ZonedDevice::open(const QString& path)
{
    // The route holds beyond this open(): the next open() uses it again unless it is set anew.
    m_active = m_next;
    m_playing.clear();
    if (m_active.outputs.isEmpty()) {
        // Whatever the last bell played on stops, as opening a track always stopped it.
        for (auto& [output, device] : m_children)
            device->close();
        m_single.setRoute({}, m_active.volume);
        return m_single.open(path);
    }
    m_single.close();
    for (auto& [output, device] : m_children) {
        if (!m_active.outputs.contains(output))
            device->close();
    }
    QStringList errors;
    QString firstError;
    bool sameError = true;
    for (const QString& output : m_active.outputs) {
        // Each output is recorded even when it fails, so outputOutcomes() lists every output of
        // the route.
        Playing p{output, nullptr, {}};
        p.device = child(output, &p.failure);
        if (p.device) {
            p.device->setRoute({}, m_active.volume);
            p.failure = p.device->open(path);
        }
        if (!p.failure.isEmpty()) {
            errors << output + QStringLiteral(": ") + p.failure;
            // Stays true only while every failure so far has the same text.
            sameError = sameError && (firstError.isEmpty() || firstError == p.failure);
            if (firstError.isEmpty())
                firstError = p.failure;
        }
        m_playing.push_back(p);
    }
    // One output that opened is enough for the bell to count as opened.
    if (errors.size() < qsizetype(m_playing.size()))
        return {};
    // Nothing to play anywhere: a missing file is said once, different reasons each.
    return sameError ? firstError : errors.join(QStringLiteral("; "));
}

void ZonedDevice::play()
{
    if (m_playing.empty()) {
        m_single.play();
        return;
    }
    for (Playing& p : m_playing) {
        if (p.device && p.failure.isEmpty())
            p.device->play();
    }
}

void ZonedDevice::prepare(const QString& path, int msecsUntilStart)
{
    // A withdrawal goes only where the last announcement went.
    if (path.isEmpty() && msecsUntilStart < 0) {
        if (m_preparedSingle)
            m_single.prepare(path, msecsUntilStart);
        for (const QString& output : std::as_const(m_prepared)) {
            if (MediaDevice* device = deviceFor(output))
                device->prepare(path, msecsUntilStart);
        }
        m_prepared.clear();
        m_preparedSingle = false;
        return;
    }
    const Route& route = m_next;
    // An announcement replaces the one before, wherever that one went.
    for (const QString& output : std::as_const(m_prepared)) {
        if (!route.outputs.contains(output)) {
            if (MediaDevice* device = deviceFor(output))
                device->prepare(QString(), -1);
        }
    }
    if (route.outputs.isEmpty()) {
        m_single.setRoute({}, route.volume);
        m_single.prepare(path, msecsUntilStart);
        m_preparedSingle = true;
        m_prepared.clear();
        return;
    }
    if (m_preparedSingle)
        m_single.prepare(QString(), -1);
    m_preparedSingle = false;
    m_prepared.clear();
    for (const QString& output : route.outputs) {
        QString ignored; // an output that cannot be made is told when the track is opened
        if (MediaDevice* device = child(output, &ignored)) {
            device->setRoute({}, route.volume);
            device->prepare(path, msecsUntilStart);
            m_prepared << output;
        }
    }
}

// Turns a child's Error mode into a lasting failure text, so later calls skip that output; a child
// with no text of its own gets a stock one.
void ZonedDevice::refreshFailures()
{
    for (Playing& p : m_playing) {
        if (p.failure.isEmpty() && p.device && p.device->mode() == Mode::Error) {
            p.failure = p.device->errorText();
            if (p.failure.isEmpty())
                p.failure = QStringLiteral("播放失败");
        }
    }
}

MediaDevice::Mode ZonedDevice::mode()
{
    if (m_playing.empty())
        return m_single.mode();
    refreshFailures();
    bool anyPlaying = false;
    bool anyLoading = false;
    bool allFailed = true;
    for (const Playing& p : m_playing) {
        if (!p.failure.isEmpty())
            continue;
        allFailed = false;
        const Mode m = p.device->mode();
        anyPlaying = anyPlaying || m == Mode::Playing;
        anyLoading = anyLoading || m == Mode::NotReady;
    }
    // Example: A playing and B in Error gives Playing; A stopped and B still loading gives
    // NotReady. A paused output counts as neither playing nor loading.
    if (allFailed)
        return Mode::Error;
    if (anyPlaying)
        return Mode::Playing;
    return anyLoading ? Mode::NotReady : Mode::Stopped;
}

QString ZonedDevice::errorText() const
{
    if (m_playing.empty())
        return m_single.errorText();
    QStringList errors;
    for (const Playing& p : m_playing) {
        QString failure = p.failure;
        if (failure.isEmpty() && p.device)
            failure = p.device->errorText();
        if (failure.isEmpty())
            return {}; // one output plays: the bell has not failed
        errors << p.output + QStringLiteral(": ") + failure;
    }
    return errors.join(QStringLiteral("; "));
}

QDateTime ZonedDevice::firstSampleTime() const
{
    if (m_playing.empty())
        return m_single.firstSampleTime();
    // The bell counts as heard when its last working output started. For example, outputs starting
    // 120 ms and 180 ms in give the 180 ms one. Any working output still unknown makes the whole
    // answer invalid.
    QDateTime latest;
    for (const Playing& p : m_playing) {
        if (!p.failure.isEmpty() || !p.device || p.device->mode() == Mode::Error)
            continue;
        const QDateTime first = p.device->firstSampleTime();
        if (!first.isValid())
            return {};
        if (!latest.isValid() || first > latest)
            latest = first;
    }
    return latest;
}

qint64 ZonedDevice::trackLengthMs(const QString& path) const
{
    // The length belongs to the file, so the single device is asked whatever the route.
    return m_single.trackLengthMs(path);
}

QList<OutputOutcome> ZonedDevice::outputOutcomes() const
{
    QList<OutputOutcome> outcomes;
    for (const Playing& p : m_playing) {
        OutputOutcome o{p.output, OutputOutcome::State::Pending, p.failure};
        if (o.reason.isEmpty() && p.device) {
            const Mode m = p.device->mode();
            if (m == Mode::Error) {
                o.reason = p.device->errorText();
                o.state = OutputOutcome::State::Failed;
            } else if (p.device->firstSampleTime().isValid() || m == Mode::Playing || m == Mode::Stopped) {
                o.state = OutputOutcome::State::Rang;
            }
        } else {
            // Reached for a failure recorded by open() or refreshFailures(), or for an output with
            // no device.
            o.state = OutputOutcome::State::Failed;
        }
        outcomes << o;
    }
    return outcomes;
}

} // namespace lq
