/*
 * Builds a GStreamer pipeline that reads a file, decodes whatever it holds, and converts and
 * resamples it into the stream's exact rate, sample width and channel count, handed out block by
 * block from an appsink. start() must succeed before next() is called. next() pulls one block with
 * a bounded wait. Both turn a pipeline failure into a text naming the file by asking the bus
 * through busError(). The destructor stops the pipeline and releases it, and with it the sink it
 * holds.
 */
#include "playback/snapcast/PcmDecoder.h"

#include <gst/app/gstappsink.h>

namespace lq::snapcast {

PcmDecoder::~PcmDecoder()
{
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
}

QString PcmDecoder::start(const QString& path, const SampleFormat& format)
{
    m_path = path;
    // Only 16 and 32 bits map to a raw format here, so 8 or 24 bits, which parseSampleFormat lets
    // through, are refused.
    const char* sampleType = format.bits == 16 ? "S16LE" : format.bits == 32 ? "S32LE" : nullptr;
    if (!sampleType)
        return QStringLiteral("无法播放文件 \"%1\"：流的采样位数 %2 不受支持").arg(path).arg(format.bits);
    if (!gst_is_initialized()) // the device does it ahead; a feed run on its own does it here
        gst_init(nullptr, nullptr);
    GError* parseError = nullptr;
    m_pipeline = gst_parse_launch("filesrc name=file ! decodebin ! audioconvert ! audioresample ! "
                                  "appsink name=out sync=false max-buffers=64",
                                  &parseError);
    // gst_parse_launch can set an error and still return a pipeline; only a null pipeline is
    // treated as a failure.
    if (parseError) {
        const QString text = QString::fromUtf8(parseError->message);
        g_error_free(parseError);
        if (!m_pipeline)
            return QStringLiteral("无法播放文件 \"%1\"：%2").arg(path, text);
    }
    GstElement* file = gst_bin_get_by_name(GST_BIN(m_pipeline), "file");
    g_object_set(file, "location", path.toUtf8().constData(), nullptr);
    gst_object_unref(file);
    m_sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "out");
    // Fixing the appsink's caps makes audioconvert and audioresample produce exactly this format,
    // so block sizes divide into whole frames.
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, sampleType, "layout",
                                        G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, format.rate,
                                        "channels", G_TYPE_INT, format.channels, nullptr);
    gst_app_sink_set_caps(GST_APP_SINK(m_sink), caps);
    gst_caps_unref(caps);
    gst_object_unref(m_sink); // the pipeline holds it
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const QString why = busError();
        return QStringLiteral("无法播放文件 \"%1\"：%2")
            .arg(path, why.isEmpty() ? QStringLiteral("无法解码") : why);
    }
    return {};
}

QString PcmDecoder::busError()
{
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // Takes the first error message without waiting; empty text when the bus has none.
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message)
        return {};
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString text = error ? QString::fromUtf8(error->message) : QString();
    if (error)
        g_error_free(error);
    gst_message_unref(message);
    return text;
}

QByteArray PcmDecoder::next(int timeoutMs, QString* error)
{
    // The wait is given in nanoseconds: 5000 ms becomes 5000 * GST_MSECOND.
    GstSample* sample =
        gst_app_sink_try_pull_sample(GST_APP_SINK(m_sink), GstClockTime(timeoutMs) * GST_MSECOND);
    if (!sample) {
        // The end of the file, a broken file, or a decoder that fell behind by the whole wait.
        const QString why = busError();
        // A bus error wins; with none, a sink not at end of stream means the wait ran out; at end
        // of stream `error` stays untouched, so an empty block with no error means the file is
        // done.
        if (!why.isEmpty())
            *error = QStringLiteral("无法播放文件 \"%1\"：%2").arg(m_path, why);
        else if (!gst_app_sink_is_eos(GST_APP_SINK(m_sink)))
            *error = QStringLiteral("无法播放文件 \"%1\"：解码超时").arg(m_path);
        return {};
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    QByteArray block;
    // The bytes are copied out so the sample can be released before returning.
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        block = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return block;
}

} // namespace lq::snapcast
