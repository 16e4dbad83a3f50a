#include "playback/gst/GstTrack.h"

#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>

#include <algorithm>
#include <utility>

namespace lq::gst {

namespace {

QString quoted(const QString& path)
{
    return u'"' + path + u'"';
}

QString messageText(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QString text = error ? QString::fromUtf8(error->message) : QString();
    if (error)
        g_error_free(error);
    g_free(debug);
    return text;
}

// Sets a property only where the element has it (autoaudiosink's children differ).
void setIfPresent(GObject* object, const char* name, gint64 value)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(object), name))
        g_object_set(object, name, value, nullptr);
}

void tuneForBell(GstElement* sink)
{
    setIfPresent(G_OBJECT(sink), "buffer-time", Track::kSinkBufferUs);
    setIfPresent(G_OBJECT(sink), "latency-time", Track::kSinkLatencyUs);
}

void onChildAdded(GstChildProxy*, GObject* child, gchar*, gpointer)
{
    if (GST_IS_ELEMENT(child))
        tuneForBell(GST_ELEMENT(child));
}

// The latency the pipeline's sinks declared (what the pipeline delays every sample by), as the
// pipeline works it out when it starts playing; 0 where they declared none.
qint64 declaredLatencyUs(GstElement* pipeline)
{
    qint64 us = 0;
    GstQuery* query = gst_query_new_latency();
    gboolean live = FALSE;
    GstClockTime min = 0;
    if (gst_element_query(pipeline, query)) {
        gst_query_parse_latency(query, &live, &min, nullptr);
        if (live && GST_CLOCK_TIME_IS_VALID(min))
            us = qint64(min / 1000);
    }
    gst_query_unref(query);
    return us;
}

} // namespace

GstCaps* decodedCaps()
{
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                               "interleaved", "rate", G_TYPE_INT, Track::kRate, "channels", G_TYPE_INT,
                               Track::kChannels, nullptr);
}

Track::Track(QString path, QString sink, Report report)
    : m_path(std::move(path)), m_sink(std::move(sink)), m_report(std::move(report))
{
}

Track::~Track()
{
    // tearDown() normally did this; a track never built has nothing.
    tearDown();
    for (GstBuffer* b : m_queue)
        gst_buffer_unref(b);
}

void Track::send(const TrackEvent& event)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        if (event.kind == TrackEvent::Kind::Failed) {
            if (m_failed)
                return; // the first error says it; the rest follow from it
            m_failed = true;
            // Nothing more comes from the decoder; a playing track ends with what it has.
            m_decodeDone = true;
            m_cond.notify_all();
        }
    }
    m_report(event);
}

void Track::fail(const QString& detail)
{
    const QString text = detail.isEmpty() ? QStringLiteral("格式不受支持或文件已损坏") : detail;
    send({TrackEvent::Kind::Failed, QStringLiteral("无法播放文件 %1：%2").arg(quoted(m_path), text), 0});
}

void Track::build()
{
    std::lock_guard life(m_lifeMutex);
    if (m_tornDown)
        return;
    QString error;
    if (!buildPlayer(error) || !buildDecoder(error)) {
        fail(error);
        return;
    }
    send({TrackEvent::Kind::Built, {}, 0});
}

bool Track::buildDecoder(QString& error)
{
    GError* parseError = nullptr;
    m_decode = gst_parse_launch("filesrc name=file ! decodebin ! audioconvert ! audioresample ! "
                                "appsink name=out sync=false",
                                &parseError);
    if (!m_decode) {
        error = parseError ? QString::fromUtf8(parseError->message) : QString();
        if (parseError)
            g_error_free(parseError);
        return false;
    }
    if (parseError) // a missing element in a pipeline that was still made
        g_error_free(parseError);
    GstElement* file = gst_bin_get_by_name(GST_BIN(m_decode), "file");
    g_object_set(file, "location", m_path.toUtf8().constData(), nullptr);
    gst_object_unref(file);

    GstElement* out = gst_bin_get_by_name(GST_BIN(m_decode), "out");
    GstCaps* caps = decodedCaps();
    gst_app_sink_set_caps(GST_APP_SINK(out), caps);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.eos = &Track::onDecodeEos;
    callbacks.new_sample = &Track::onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, this, nullptr);
    gst_object_unref(out);

    GstBus* bus = gst_element_get_bus(m_decode);
    gst_bus_set_sync_handler(bus, &Track::onBus, this, nullptr);
    gst_object_unref(bus);
    // Errors (no such format, broken file) come through the bus.
    return gst_element_set_state(m_decode, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE ||
           (error = QStringLiteral("无法解码"), false);
}

GstElement* Track::makeSink(bool fallback, QString& error)
{
    if (!m_sink.isEmpty()) {
        GError* parseError = nullptr;
        GstElement* bin = gst_parse_bin_from_description(m_sink.toUtf8().constData(), TRUE, &parseError);
        if (parseError) {
            error = QString::fromUtf8(parseError->message);
            g_error_free(parseError);
        }
        return bin;
    }
    GstElement* sink = gst_element_factory_make(fallback ? "autoaudiosink" : "pulsesink", nullptr);
    if (!sink) {
        error = QStringLiteral("没有可用的声音输出");
        return nullptr;
    }
    if (fallback)
        g_signal_connect(sink, "child-added", G_CALLBACK(onChildAdded), nullptr);
    else
        tuneForBell(sink);
    if (!fallback && !m_device.isEmpty())
        g_object_set(G_OBJECT(sink), "device", m_device.toUtf8().constData(), nullptr);
    return sink;
}

bool Track::buildPlayer(QString& error)
{
    // The sound server's sink first; where none answers, whatever the system offers.
    for (const bool fallback : {false, true}) {
        if (fallback && (!m_sink.isEmpty() || !m_fallback))
            break;
        GstElement* sink = makeSink(fallback, error);
        if (!sink)
            continue;
        m_play = gst_pipeline_new(nullptr);
        m_appsrc = gst_element_factory_make("appsrc", nullptr);
        GstCaps* caps = decodedCaps();
        g_object_set(m_appsrc, "caps", caps, "format", GST_FORMAT_TIME, "max-bytes",
                     guint64(kRate / 10 * kBytesPerFrame), nullptr);
        gst_caps_unref(caps);
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = &Track::onNeedData;
        gst_app_src_set_callbacks(GST_APP_SRC(m_appsrc), &callbacks, this, nullptr);
        // Where the sound is faded out when it is cut short; it leaves every sample as it is
        // until then.
        // The entry's own level is applied to the samples here too: the server's volume stays
        // the user's.
        m_volume = gst_element_factory_make("volume", nullptr);
        if (m_volume) {
            g_object_set(m_volume, "volume", m_level, nullptr);
            GstPad* fed = gst_element_get_static_pad(m_volume, "sink");
            gst_pad_add_probe(fed, GST_PAD_PROBE_TYPE_BUFFER, &Track::onFed, this, nullptr);
            gst_object_unref(fed);
        }
        gst_bin_add_many(GST_BIN(m_play), m_appsrc, sink, nullptr);
        if (m_volume)
            gst_bin_add(GST_BIN(m_play), m_volume);
        const bool linked = m_volume ? gst_element_link_many(m_appsrc, m_volume, sink, nullptr)
                                     : gst_element_link(m_appsrc, sink);
        if (linked &&
            gst_element_set_state(m_play, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            // Only now the bus is listened to: the error of a sound server that did not answer
            // belongs to the attempt that was given up, not to the track.
            GstBus* bus = gst_element_get_bus(m_play);
            gst_bus_set_flushing(bus, TRUE);
            gst_bus_set_flushing(bus, FALSE);
            gst_bus_set_sync_handler(bus, &Track::onBus, this, nullptr);
            gst_object_unref(bus);
            return true;
        }
        gst_element_set_state(m_play, GST_STATE_NULL);
        gst_object_unref(m_play);
        m_play = nullptr;
        m_appsrc = nullptr;
        m_volume = nullptr;
    }
    if (error.isEmpty())
        error = QStringLiteral("无法打开声音输出");
    return false;
}

void Track::start(qint64 firstSampleAtUs)
{
    m_firstSampleAtUs = firstSampleAtUs;
    if (m_play && gst_element_set_state(m_play, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        fail(QStringLiteral("声音输出拒绝播放"));
}

int Track::fadeOut(int fadeMs)
{
    std::lock_guard life(m_lifeMutex);
    if (!m_volume || !m_play || m_tornDown || m_firstSampleUs.load() == 0)
        return -1;
    // What went through the volume element already (the sink holds it) plays as it was; the
    // fall starts right after it. A ramp, not a step: the volume element applies it sample by
    // sample.
    const GstClockTime from = m_fedUpToNs.load();
    const GstClockTime to = from + GstClockTime(fadeMs) * GST_MSECOND;
    // What is heard now, in the stream's time (the samples are timed from the first one's
    // instant on the wall clock): the fall ends that much later.
    const qint64 heardNs = qMax<qint64>(0, g_get_real_time() - m_firstSampleUs.load()) * 1000;
    GstControlSource* ramp = gst_interpolation_control_source_new();
    g_object_set(ramp, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
    auto* points = GST_TIMED_VALUE_CONTROL_SOURCE(ramp);
    // Held a hair under 1.0 until the fall: at exactly 1.0 the element lets a block through
    // untouched, and the block that holds the fall would then go from full to nothing at once.
    const double kFull = std::min(m_level, 0.99999);
    gst_timed_value_control_source_set(points, 0, kFull);
    gst_timed_value_control_source_set(points, from, kFull);
    gst_timed_value_control_source_set(points, to, 0.0);
    GstControlBinding* binding =
        gst_direct_control_binding_new_absolute(GST_OBJECT(m_volume), "volume", ramp);
    gst_object_add_control_binding(GST_OBJECT(m_volume), binding);
    gst_object_unref(ramp);
    return int(qBound(qint64(fadeMs), (qint64(to) - heardNs) / 1'000'000, qint64(500)));
}

GstPadProbeReturn Track::onFed(GstPad*, GstPadProbeInfo* info, gpointer self)
{
    auto* t = static_cast<Track*>(self);
    const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer)) {
        t->m_fedUpToNs = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
    }
    return GST_PAD_PROBE_OK;
}

void Track::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_cond.notify_all();
}

void Track::tearDown()
{
    cancel();
    std::lock_guard life(m_lifeMutex);
    m_tornDown = true;
    for (GstElement** pipeline : {&m_play, &m_decode}) {
        if (!*pipeline)
            continue;
        gst_element_set_state(*pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(*pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(*pipeline);
        *pipeline = nullptr;
    }
    m_appsrc = nullptr;
    m_volume = nullptr;
}

GstFlowReturn Track::onNewSample(GstAppSink* sink, gpointer self)
{
    auto* t = static_cast<Track*>(self);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_buffer_ref(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    const size_t size = gst_buffer_get_size(buffer);
    std::unique_lock lock(t->m_mutex);
    // Hold the decoder back once it is far enough ahead: a long track is never all in memory.
    t->m_cond.wait(lock, [t] {
        return t->m_cancelled || t->m_queuedBytes < size_t(kAheadSeconds) * kRate * kBytesPerFrame;
    });
    if (t->m_cancelled) {
        gst_buffer_unref(buffer);
        return GST_FLOW_FLUSHING;
    }
    t->m_queue.push_back(buffer);
    t->m_queuedBytes += size;
    t->m_cond.notify_all();
    return GST_FLOW_OK;
}

void Track::onDecodeEos(GstAppSink*, gpointer self)
{
    auto* t = static_cast<Track*>(self);
    std::lock_guard lock(t->m_mutex);
    t->m_decodeDone = true;
    t->m_cond.notify_all();
}

void Track::onNeedData(GstAppSrc* src, guint, gpointer self)
{
    auto* t = static_cast<Track*>(self);
    if (GstBuffer* silence = t->leadingSilence()) {
        t->pushStamped(src, silence);
        return;
    }
    GstBuffer* buffer = nullptr;
    bool waitedForDecoder = false;
    {
        std::unique_lock lock(t->m_mutex);
        // Only a track started before its head was decoded, or whose decoder falls behind, ever
        // waits here.
        waitedForDecoder = !t->m_cancelled && !t->m_decodeDone && t->m_queue.empty();
        t->m_cond.wait(lock, [t] { return t->m_cancelled || t->m_decodeDone || !t->m_queue.empty(); });
        if (t->m_cancelled)
            return;
        if (!t->m_queue.empty()) {
            // The decoder's block in pieces, sharing its memory; the rest stays first in line.
            GstBuffer* front = t->m_queue.front();
            const gsize size = gst_buffer_get_size(front);
            constexpr gsize kBlockBytes = gsize(kBlockFrames) * kBytesPerFrame;
            if (size > kBlockBytes) {
                buffer = gst_buffer_copy_region(front, GST_BUFFER_COPY_MEMORY, 0, kBlockBytes);
                t->m_queue.front() = gst_buffer_copy_region(front, GST_BUFFER_COPY_MEMORY, kBlockBytes,
                                                            size - kBlockBytes);
                gst_buffer_unref(front);
            } else {
                buffer = front;
                t->m_queue.pop_front();
            }
            t->m_queuedBytes -= gst_buffer_get_size(buffer);
            t->m_cond.notify_all();
        }
    }
    if (!buffer) {
        gst_app_src_end_of_stream(src);
        return;
    }
    t->checkInTime(waitedForDecoder);
    t->pushStamped(src, buffer);
}

GstBuffer* Track::leadingSilence()
{
    const qint64 at = m_firstSampleAtUs.load();
    if (m_leadDone || at == 0)
        return nullptr;
    // Until the stream says when its first sample is heard, short blocks: what the sink holds
    // by then is far less than the lead.
    guint64 frames = kRate / 100;
    const qint64 first = m_firstSampleUs.load();
    if (first == 0 && at - g_get_real_time() < 10'000) {
        m_leadDone = true; // started at or after its moment: no silence to wait out
        return nullptr;
    }
    if (first != 0) {
        const qint64 wanted = at > first ? qint64(gst_util_uint64_scale(at - first, kRate, 1'000'000)) : 0;
        const qint64 left = wanted - qint64(m_framesOut.load());
        if (left <= 0) {
            m_leadDone = true;
            return nullptr;
        }
        frames = std::min<guint64>(left, kRate / 50);
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frames * kBytesPerFrame, nullptr);
    gst_buffer_memset(buffer, 0, 0, frames * kBytesPerFrame);
    m_leadFrames += frames;
    return buffer;
}

void Track::pushStamped(GstAppSrc* src, GstBuffer* buffer)
{
    // Time stamps from the count of frames: the first sample is at 0 whatever the decoder said.
    buffer = gst_buffer_make_writable(buffer);
    const guint64 out = m_framesOut.load();
    const guint64 frames = gst_buffer_get_size(buffer) / kBytesPerFrame;
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(out, GST_SECOND, kRate);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(out + frames, GST_SECOND, kRate) - GST_BUFFER_PTS(buffer);
    m_framesOut = out + frames;
    gst_app_src_push_buffer(src, buffer);
}

void Track::checkInTime(bool waitedForDecoder)
{
    // Counted on the wall clock, not the pipeline's: a sound server whose clock stops while the
    // stream runs dry would hide the gap.
    // Before the first sample is heard nothing can come late.
    const qint64 first = m_firstSampleUs.load();
    if (m_starvedReported || first == 0)
        return;
    const qint64 now = g_get_real_time();
    const qint64 moment = first + qint64(gst_util_uint64_scale(m_framesOut, 1'000'000, kRate));
    const qint64 late = now - moment;
    if (late <= kStarvedUs)
        return;
    m_starvedReported = true;
    const QString why = waitedForDecoder ? QStringLiteral("the decoder fell behind") : QStringLiteral("not fed in time");
    TrackEvent event{TrackEvent::Kind::Starved, why, 0};
    event.starvedUs = late;
    send(event);
}

GstBusSyncReply Track::onBus(GstBus*, GstMessage* message, gpointer self)
{
    auto* t = static_cast<Track*>(self);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        t->fail(messageText(message));
        break;
    case GST_MESSAGE_EOS:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(t->m_play))
            t->send({TrackEvent::Kind::Ended, {}, 0});
        break;
    case GST_MESSAGE_STATE_CHANGED: {
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(t->m_play))
            break;
        GstState state;
        gst_message_parse_state_changed(message, nullptr, &state, nullptr);
        if (state != GST_STATE_PLAYING)
            break;
        {
            std::lock_guard lock(t->m_mutex);
            if (std::exchange(t->m_startedReported, true))
                break;
        }
        // Running time 0 (the stream's first sample) is played at the base time on the
        // pipeline's clock plus the latency the sinks declared; the wall clock read at the same
        // moment turns it into an instant. The track's own first sample follows the silence
        // ahead of it: at its instant, or right after what was handed on already.
        TrackEvent event{TrackEvent::Kind::Started, {}, 0};
        if (GstClock* clock = gst_element_get_clock(t->m_play)) {
            const GstClockTime now = gst_clock_get_time(clock);
            const qint64 wallUs = g_get_real_time();
            const GstClockTime base = gst_element_get_base_time(t->m_play);
            const qint64 latencyUs = declaredLatencyUs(t->m_play);
            const qint64 first = wallUs - (qint64(now) - qint64(base)) / 1000 + latencyUs;
            t->m_firstSampleUs = first;
            const qint64 silenceUs = qint64(gst_util_uint64_scale(t->m_leadFrames.load(), 1'000'000, kRate));
            const qint64 at = t->m_firstSampleAtUs.load();
            event.firstSampleUs = at != 0 ? std::max(at, first + silenceUs) : first;
            gst_object_unref(clock);
        }
        t->send(event);
        break;
    }
    default:
        break;
    }
    // Nobody pops the bus: everything was handled here.
    return GST_BUS_DROP;
}

} // namespace lq::gst
