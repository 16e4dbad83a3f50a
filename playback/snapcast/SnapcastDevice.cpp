#include "playback/snapcast/SnapcastDevice.h"

#include "platform/core/Clock.h"
#include "playback/snapcast/StreamFeed.h"

#include <QPointer>

#include <gst/gst.h>

namespace lq::snapcast {

// A feed as the main thread sees it; written only there, from the feed's reports.
struct FeedState
{
    std::shared_ptr<StreamFeed> feed;
    bool started = false;
    bool ended = false;
    QString error;
    QString note;
    std::chrono::steady_clock::time_point heardAt{};
};

SnapcastDevice::SnapcastDevice(const Clock& clock, QString host, quint16 port, QString stream,
                               QObject* parent)
    : QObject(parent), m_clock(clock), m_host(std::move(host)), m_port(port), m_stream(std::move(stream))
{
    // Loading GStreamer's plug-ins takes long the first time: here, not in a bell's last second.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // A bell being fed and the next one got ready, and one still winding down after a cancel.
    m_pool.setMaxThreadCount(4);
    m_claimTimer.setSingleShot(true);
    connect(&m_claimTimer, &QTimer::timeout, this, &SnapcastDevice::onClaimTimer);
}

SnapcastDevice::~SnapcastDevice()
{
    cancel(m_active);
    cancel(m_prepared);
    // Every wait of a feed is bounded and gives up on the cancel.
    m_pool.waitForDone();
}

QString SnapcastDevice::name() const
{
    return QStringLiteral("snapcast:%1:%2/%3").arg(m_host).arg(m_port).arg(m_stream);
}

std::shared_ptr<FeedState> SnapcastDevice::startFeed(const QString& path, SteadyTime moment)
{
    auto state = std::make_shared<FeedState>();
    std::weak_ptr<FeedState> weak = state;
    QPointer<SnapcastDevice> self(this);
    state->feed = std::make_shared<StreamFeed>(
        m_host, m_port, m_stream, path, moment, [self, weak](const StreamFeed::Event& event) {
            // From the feed's thread: handled on the device's, and dropped once either is gone.
            QMetaObject::invokeMethod(
                self.data(),
                [self, weak, event] {
                    const std::shared_ptr<FeedState> s = weak.lock();
                    if (!self || !s)
                        return;
                    switch (event.kind) {
                    case StreamFeed::Event::Kind::Started:
                        s->started = true;
                        s->heardAt = event.heardAt;
                        s->note = event.text;
                        break;
                    case StreamFeed::Event::Kind::Ended:
                        s->ended = true;
                        break;
                    case StreamFeed::Event::Kind::Failed:
                        s->error = QStringLiteral("%1：%2").arg(self->name(), event.text);
                        break;
                    }
                    if (s == self->m_active)
                        self->notifyModeChanged();
                },
                Qt::QueuedConnection);
        });
    std::shared_ptr<StreamFeed> feed = state->feed;
    m_pool.start([feed] { feed->run(); });
    return state;
}

void SnapcastDevice::cancel(std::shared_ptr<FeedState>& state)
{
    if (state)
        state->feed->cancel();
    state.reset();
}

void SnapcastDevice::close()
{
    cancel(m_active);
}

QString SnapcastDevice::open(const QString& path)
{
    cancel(m_active);
    const SteadyTime now = std::chrono::steady_clock::now();
    if (m_prepared && m_prepared->feed->path() == path &&
        m_prepared->feed->moment() - now < std::chrono::milliseconds(kTakeOverEarlyMs)) {
        m_active = std::exchange(m_prepared, nullptr);
        m_claimTimer.stop();
        return {};
    }
    // Not announced: sounded as soon as the server's buffer lets it.
    m_active = startFeed(path, now);
    return {};
}

void SnapcastDevice::prepare(const QString& path, int msecsUntilStart)
{
    cancel(m_prepared);
    m_claimTimer.stop();
    if (path.isEmpty() || msecsUntilStart < 0)
        return;
    m_prepared =
        startFeed(path, std::chrono::steady_clock::now() + std::chrono::milliseconds(msecsUntilStart));
    m_claimTimer.start(msecsUntilStart + kClaimGraceMs);
}

void SnapcastDevice::onClaimTimer()
{
    // Its entry was changed or held back in its last second: what is left of it is not sent.
    cancel(m_prepared);
}

MediaDevice::Mode SnapcastDevice::mode()
{
    if (!m_active)
        return Mode::NotReady;
    if (!m_active->error.isEmpty())
        return Mode::Error;
    if (m_active->ended)
        return Mode::Stopped;
    return Mode::Playing;
}

QString SnapcastDevice::errorText() const
{
    if (!m_active)
        return {};
    return m_active->error.isEmpty() ? m_active->note : m_active->error;
}

QDateTime SnapcastDevice::firstSampleTime() const
{
    if (!m_active || !m_active->started)
        return {};
    const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_active->heardAt - std::chrono::steady_clock::now());
    return m_clock.now().addMSecs(ahead.count());
}

std::unique_ptr<MediaDevice> makeSnapcastDevice(const Clock& clock, const QString& host, quint16 port,
                                                const QString& stream)
{
    return std::make_unique<SnapcastDevice>(clock, host, port, stream);
}

} // namespace lq::snapcast
