#pragma once

#include "playback/snapcast/ServerStatus.h"

#include <QByteArray>
#include <QString>

#include <gst/gst.h>

namespace lq::snapcast {

// A file decoded into a stream's own PCM format (little-endian integers, interleaved), read in
// blocks as fast as the reader wants them: a stream is fed by the count of its bytes, not by a
// clock, so nothing here plays.
class PcmDecoder
{
public:
    PcmDecoder() = default;
    ~PcmDecoder();
    PcmDecoder(const PcmDecoder&) = delete;
    PcmDecoder& operator=(const PcmDecoder&) = delete;

    // Starts decoding; an error text naming the file when it cannot (no such file, a format
    // that cannot be played, a sample format the feed cannot write).
    QString start(const QString& path, const SampleFormat& format);
    // The next block; empty at the end. Waits at most `timeoutMs` for it, then gives an empty
    // block with `error` set; a file found broken while decoding also sets `error`.
    QByteArray next(int timeoutMs, QString* error);

private:
    QString busError();

    QString m_path;
    GstElement* m_pipeline = nullptr;
    GstElement* m_sink = nullptr;
};

} // namespace lq::snapcast
