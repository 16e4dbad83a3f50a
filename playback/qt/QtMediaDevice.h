#pragma once

#include "playback/core/MediaDevice.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>

namespace lq {

// The media device on Qt Multimedia. Mode and errors are derived so that a file that cannot
// be played always ends in Mode::Error with a text naming the file, never in a state the
// player would wait on for ever.
class QtMediaDevice : public QObject, public MediaDevice
{
    Q_OBJECT
public:
    explicit QtMediaDevice(QObject* parent = nullptr);
    ~QtMediaDevice() override;

    void close() override;
    QString open(const QString& path) override;
    void play() override;
    Mode mode() override;
    QString errorText() const override { return m_error; }

Q_SIGNALS:
    // The answer of mode() may have changed. The player polls and does not need this; it is
    // there for a caller that wants to react sooner than the next poll.
    void modeChanged();

private:
    void onError(QMediaPlayer::Error error, const QString& text);
    void setError(const QString& text);

    QMediaPlayer m_player;
    QAudioOutput m_output;
    QString m_path;
    QString m_error;
};

} // namespace lq
