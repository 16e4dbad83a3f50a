#include "playback/qt/QtMediaDevice.h"

#include <QFileInfo>
#include <QUrl>

namespace lq {

namespace {

QString quoted(const QString& path)
{
    return u'"' + path + u'"';
}

// Qt's error texts do not say which file they are about, and some broken files only show up
// later (or never, as a failure of play()), so the obvious cases are caught here, at once.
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

} // namespace

QtMediaDevice::QtMediaDevice(QObject* parent) : QObject(parent)
{
    m_player.setAudioOutput(&m_output);
    connect(&m_player, &QMediaPlayer::errorOccurred, this, &QtMediaDevice::onError);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaDevice::modeChanged);
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, &QtMediaDevice::modeChanged);
}

QtMediaDevice::~QtMediaDevice()
{
    m_player.stop();
}

void QtMediaDevice::close()
{
    m_player.stop();
    m_player.setSource(QUrl());
    m_path.clear();
}

QString QtMediaDevice::open(const QString& path)
{
    m_error.clear();
    m_path = path;
    const QString problem = checkPlayableFile(path);
    if (!problem.isEmpty()) {
        m_error = problem;
        return problem;
    }
    m_player.setSource(QUrl::fromLocalFile(path));
    return {};
}

void QtMediaDevice::play()
{
    if (m_error.isEmpty())
        m_player.play();
}

MediaDevice::Mode QtMediaDevice::mode()
{
    if (!m_error.isEmpty())
        return Mode::Error;
    // A missing or broken file leaves the playback state at Playing for ever while the media
    // status says InvalidMedia, so the media status decides first.
    switch (m_player.mediaStatus()) {
    case QMediaPlayer::InvalidMedia:
        setError(m_player.errorString());
        return Mode::Error;
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::LoadingMedia:
        return Mode::NotReady;
    case QMediaPlayer::EndOfMedia:
        return Mode::Stopped;
    default:
        break;
    }
    switch (m_player.playbackState()) {
    case QMediaPlayer::PlayingState:
        return Mode::Playing;
    case QMediaPlayer::PausedState:
        return Mode::Paused;
    case QMediaPlayer::StoppedState:
        return Mode::Stopped;
    }
    return Mode::NotReady;
}

void QtMediaDevice::onError(QMediaPlayer::Error error, const QString& text)
{
    if (error == QMediaPlayer::NoError)
        return;
    setError(text);
    Q_EMIT modeChanged();
}

void QtMediaDevice::setError(const QString& text)
{
    // Errors come in several times for one file; the first one says the most.
    if (!m_error.isEmpty() || m_path.isEmpty())
        return;
    const QString detail = text.isEmpty() ? QStringLiteral("格式不受支持或文件已损坏") : text;
    m_error = QStringLiteral("无法播放文件 %1：%2").arg(quoted(m_path), detail);
}

} // namespace lq
