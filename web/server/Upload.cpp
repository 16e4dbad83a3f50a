// GLib before Qt: its headers use "signals" as a member name, which Qt defines as a macro.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include "web/server/Upload.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <mutex>

namespace lq::web {

QString mediaFolder(const ProgramFolder& folder)
{
    return folder.path() + QStringLiteral("media");
}

QString sanitiseUploadName(const QString& sent)
{
    QString name = sent;
    // Only the part after the last "/" or "\" is kept: "C:\Music\bell.mp3" becomes "bell.mp3".
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString clean;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // Control and format characters, the characters in ":*?\"<>|", and both halves of any
        // surrogate pair are dropped, so a character outside the BMP disappears entirely.
        if (u < 32 || u == 127 || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            QStringLiteral(":*?\"<>|").contains(c) || c.isSurrogate())
            continue;
        clean += c;
    }
    // Leading dots and blanks go, so ".." becomes empty and ".bell.mp3" becomes "bell.mp3"; the
    // result may be empty.
    while (!clean.isEmpty() && (clean.front() == u'.' || clean.front().isSpace()))
        clean.remove(0, 1);
    while (!clean.isEmpty() && clean.back().isSpace())
        clean.chop(1);
    // A file system holds 255 bytes a name, not 255 characters (a Chinese character takes
    // three bytes in UTF-8); the rest leaves room for the " (2)" of a name already taken.
    constexpr int kMaxBytes = 200;
    if (clean.toUtf8().size() > kMaxBytes) {
        const qsizetype dot = clean.lastIndexOf(u'.');
        // An extension of up to ten characters, dot included, is kept. Only the stem is shortened,
        // one UTF-16 unit at a time.
        const QString ext = (dot > 0 && clean.size() - dot <= 10) ? clean.mid(dot) : QString();
        QString stem = clean.left(clean.size() - ext.size());
        while (!stem.isEmpty() && (stem + ext).toUtf8().size() > kMaxBytes)
            stem.chop(1);
        while (!stem.isEmpty() && stem.back().isSpace())
            stem.chop(1);
        clean = stem + ext;
    }
    return clean;
}

QString freePath(const QString& dir, const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name whose only dot is its first character has no extension here.
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    QString candidate = dir + u'/' + name;
    // Example: with "bell.mp3" taken, it tries "bell (2).mp3", then "bell (3).mp3", and so on
    // until a name is free.
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = dir + u'/' + stem + QStringLiteral(" (%1)").arg(n) + ext;
    return candidate;
}

bool isPlayableAudio(const QString& path, QString* why, int timeoutMs)
{
    static std::once_flag once;
    // GStreamer is initialised once per process, by whichever thread asks first.
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(GstClockTime(timeoutMs) * GST_MSECOND, &error);
    if (!discoverer) {
        if (why)
            *why = error ? QString::fromUtf8(error->message) : QStringLiteral("no discoverer");
        g_clear_error(&error);
        return false;
    }
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    bool ok = false;
    // Playable means discovery finished OK and found at least one audio stream. A timeout or an
    // error fails, with the reason put in why.
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        GList* audio = gst_discoverer_info_get_audio_streams(info);
        ok = audio != nullptr;
        gst_discoverer_stream_info_list_free(audio);
        if (!ok && why)
            *why = QStringLiteral("no audio stream");
    } else if (why) {
        *why = error ? QString::fromUtf8(error->message) : QStringLiteral("not a media file");
    }
    g_clear_error(&error);
    if (info)
        g_object_unref(info);
    g_object_unref(discoverer);
    return ok;
}

} // namespace lq::web
