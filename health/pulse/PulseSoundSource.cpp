/*
 * Reads the sound server's default sink and its sinks through a short-lived libpulse main loop,
 * and keeps a second, threaded connection that reports sink and server events. read() connects,
 * sends both queries once the context is ready, and iterates until both answers are in, the
 * connection ends or the timer fires; anything short of both answers gives an empty SoundState.
 * After each read, ensureWatching() rebuilds the Watcher when watch() gave a callback and there is
 * no watcher or its connection ended. m_mutex guards m_changed and m_watcher, which watch() and
 * read() both touch.
 */
#include "health/pulse/PulseSoundSource.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cmath>

namespace lq::health {

namespace {

constexpr const char* kClientName = "lingquan-health";

// Shared by the callbacks of one read(): each sets its own flag, and the loop in read() stops on
// both done flags or on timedOut.
struct Reading
{
    SoundState state;
    bool serverDone = false;
    bool sinksDone = false;
    bool timedOut = false;
};

// The loudest channel as a rounded percentage of nominal full volume; e.g. a channel at
// PA_VOLUME_NORM / 2 gives 50.
int percent(const pa_cvolume& v)
{
    return int(std::lround(double(pa_cvolume_max(&v)) * 100.0 / double(PA_VOLUME_NORM)));
}

void onServerInfo(pa_context*, const pa_server_info* info, void* data)
{
    auto* r = static_cast<Reading*>(data);
    if (info && info->default_sink_name)
        r->state.defaultSink = QString::fromUtf8(info->default_sink_name);
    r->serverDone = true;
}

// Called once per sink and then once more with eol non-zero, which alone marks the list done; a
// null info before that is skipped.
void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* r = static_cast<Reading*>(data);
    if (eol != 0) {
        r->sinksDone = true;
        return;
    }
    if (!info)
        return;
    SinkInfo s;
    s.name = QString::fromUtf8(info->name);
    // A sink without a description shows its name instead.
    s.description = info->description ? QString::fromUtf8(info->description) : s.name;
    s.muted = info->mute != 0;
    s.volumePercent = percent(info->volume);
    r->state.sinks.append(s);
}

void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data)
{
    static_cast<Reading*>(data)->timedOut = true;
}

} // namespace

// The long-lived connection behind watch(): its own threaded main loop, so onState and onEvent run
// on the libpulse thread, not the caller's.
struct PulseSoundSource::Watcher
{
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::function<void()> changed;
    // Set on READY and exchanged back to false on failure, so FAILED followed by TERMINATED calls
    // changed() once.
    std::atomic<bool> alive{false};

    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* data)
    {
        static_cast<Watcher*>(data)->changed();
    }
    static void onState(pa_context* c, void* data)
    {
        auto* w = static_cast<Watcher*>(data);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            w->alive = true;
            // Subscribing needs a ready context, so it happens here rather than in start().
            pa_context_set_subscribe_callback(c, &Watcher::onEvent, w);
            if (pa_operation* op = pa_context_subscribe(
                    c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr))
                pa_operation_unref(op);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The server went away: that is a change too.
            if (w->alive.exchange(false))
                w->changed();
            break;
        default:
            break;
        }
    }

    bool start()
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return false;
        // The context is created and its state callback set under the loop lock; the loop thread
        // starts only after unlocking.
        pa_threaded_mainloop_lock(loop);
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), kClientName);
        bool ok = context != nullptr;
        if (ok) {
            pa_context_set_state_callback(context, &Watcher::onState, this);
            // PA_CONTEXT_NOAUTOSPAWN: if no server runs, the connect fails instead of starting
            // one.
            ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        }
        pa_threaded_mainloop_unlock(loop);
        return ok && pa_threaded_mainloop_start(loop) >= 0;
    }

    bool connected()
    {
        if (!loop || !context)
            return false;
        pa_threaded_mainloop_lock(loop);
        const pa_context_state_t s = pa_context_get_state(context);
        pa_threaded_mainloop_unlock(loop);
        // A context still connecting counts as connected, so ensureWatching() keeps it rather than
        // building another.
        return s != PA_CONTEXT_FAILED && s != PA_CONTEXT_TERMINATED;
    }

    ~Watcher()
    {
        // The loop thread stops first, so no callback runs while the callbacks are detached and
        // the context released.
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }
};

PulseSoundSource::PulseSoundSource(int timeoutMs) : m_timeoutMs(timeoutMs) {}

PulseSoundSource::~PulseSoundSource() = default;

SoundState PulseSoundSource::read()
{
    Reading r;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return r.state;
    pa_mainloop_api* api = pa_mainloop_get_api(loop);
    pa_context* context = pa_context_new(api, kClientName);
    struct timeval deadline;
    // Deadline is now plus m_timeoutMs; the default 1500 ms adds 1 500 000 µs.
    pa_timeval_add(pa_gettimeofday(&deadline), pa_usec_t(m_timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &deadline, &onTimeout, &r);

    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        bool asked = false;
        // pa_mainloop_iterate blocks until some event, so against a silent server the timer event
        // is what lets timedOut end the loop.
        while (!r.timedOut) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED)
                break;
            // Both queries are sent once, on the first pass that sees READY.
            if (s == PA_CONTEXT_READY && !asked) {
                asked = true;
                if (pa_operation* op = pa_context_get_server_info(context, &onServerInfo, &r))
                    pa_operation_unref(op);
                if (pa_operation* op = pa_context_get_sink_info_list(context, &onSinkInfo, &r))
                    pa_operation_unref(op);
            }
            if (r.serverDone && r.sinksDone) {
                r.state.server = true;
                break;
            }
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
                break;
        }
        pa_context_disconnect(context);
    }
    // A timeout or failure after some sinks arrived still returns an empty state, never a partial
    // one.
    if (!r.state.server)
        r.state = SoundState{};
    if (context)
        pa_context_unref(context);
    api->time_free(timer);
    pa_mainloop_free(loop);

    // Each read is also the point where a lost watcher connection is tried again.
    ensureWatching();
    return r.state;
}

void PulseSoundSource::watch(std::function<void()> changed)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed = std::move(changed);
        m_watcher.reset();
    }
    // Outside the block above because ensureWatching() takes m_mutex itself, and std::mutex is not
    // recursive.
    ensureWatching();
}

void PulseSoundSource::ensureWatching()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_changed)
        return;
    if (m_watcher && m_watcher->connected())
        return;
    m_watcher = std::make_unique<Watcher>();
    m_watcher->changed = m_changed;
    // A failed start leaves no watcher; the next read() tries again.
    if (!m_watcher->start())
        m_watcher.reset();
}

} // namespace lq::health
