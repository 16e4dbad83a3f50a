#pragma once

#include "playback/core/MediaDevice.h"
#include "storage/ini/NameValueList.h"

#include <QObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace lq {

// A due entry as the player needs it, parsed by the due check from the stored values.
struct DueEntry
{
    QString key;         // the entry's time key
    QStringList tracks;  // library numbers, in order (a folder entry: one number)
    int repeatCount = 1; // passes
    int musicType = 1;   // 1 audio files, 2 folder
    int playMode = 1;    // 1 sequential, anything else random
    int dayKind = 0;     // 4 = temporary once
    QStringList zones;   // where it rings; empty: every zone
    int volume = 100;    // percent of the tracks' own level
};

// Plays one schedule entry at a time: passes, sequential or random order, a folder's files,
// the end of each track as soon as the device tells it (polling once a second besides, for a
// device that cannot tell), the playback status text.
class Player : public QObject
{
    Q_OBJECT
public:
    explicit Player(MediaDevice& device, QObject* parent = nullptr);
    ~Player() override;

    // Loads the entry; false (and nothing changed) when a folder entry yields no file.
    // `musicLib` is the library map number=path, copied for a files entry.
    bool loadDueEntry(const DueEntry& entry, const NameValueList& musicLib);
    // Tells the device which track the entry will start with in `msecsUntilStart` ms, so that it
    // can be heard right at that moment; the track that plays now plays on. In random order
    // the first pick is drawn now and kept, so that the track got ready is the one the entry
    // starts with when it is loaded next (the draw stays uniform over the tracks).
    void prepareEntry(const DueEntry& entry, const NameValueList& musicLib, int msecsUntilStart);
    // The entry got ready will not start after all (its schedule line changed): the device
    // drops what it got ready, so nothing of it is heard.
    void withdrawPreparation();
    // The paths one pass of the entry plays, in list order (an empty text for a number the
    // library no longer has); empty when a folder entry yields no file.
    static QStringList passPaths(const DueEntry& entry, const NameValueList& musicLib);
    // Starts the next pass if passes remain.
    void startCycle();
    // Starts the next track of the pass.
    void playNextMusic();
    // Ends the entry now, whatever is left of it: the track that plays fades out over `fadeMs`,
    // no later track or pass follows and nothing is told as finished.
    void stop(int fadeMs);
    // One poll of the device (the handler of the cycle timer; public for tests).
    void cycleTick();
    // Polls at once when a track is being watched, without waiting for the next tick; for a
    // device that can tell when its mode changes. Does nothing while the cycle timer is off.
    void pollNow();

    bool isCycleTimerActive() const { return m_cycleTimer.isActive(); }
    QString statusText() const { return m_status; }
    void setRandomSeed(quint32 seed) { m_random.seed(seed); }

    // State, readable for tests and the status line.
    const QStringList& currentTracks() const { return m_curMusic; }
    const NameValueList& currentPaths() const { return m_curMusicPath; }
    const QStringList& playQueue() const { return m_playQueue; }
    int cycleCount() const { return m_cycle; }
    int cyclesDone() const { return m_cycleDone; }

Q_SIGNALS:
    // The second status panel and the status bar's hint.
    void statusChanged(const QString& text);
    // The last pass of the entry ended. `temporary`: its play-day kind is 4.
    void finished(bool temporary);
    // A track could not be opened or played. A track that cannot be opened ends the entry; a
    // track the device refuses after it opened is skipped and the pass moves on (reported once
    // per entry start, however many passes meet it).
    void playbackFailed(const QString& errorText);
    // A track was handed to the device to play.
    void trackStarted(const QString& path);
    // The player sets out to open `path` (a failure to open or play it follows as
    // playbackFailed; the status text says the same for people).
    void trackOpening(const QString& path);

private:
    struct Resolved
    {
        QStringList tracks;
        NameValueList paths;
    };
    // The entry's track keys and key=path map; nothing when a folder entry yields no file.
    static std::optional<Resolved> resolve(const DueEntry& entry, const NameValueList& musicLib);
    void setStatus(const QString& text);
    void fail(const QString& text);
    void trackEnded();

    MediaDevice& m_device;
    QTimer m_cycleTimer;
    QRandomGenerator m_random;
    QString m_status;
    QString m_curPath; // the path of the track last started

    QStringList m_curMusic;
    NameValueList m_curMusicPath;
    QStringList m_playQueue;
    int m_cycle = 0;
    int m_musicType = 1;
    int m_playMode = 1;
    int m_playDate = 0;
    int m_cycleDone = 0;
    bool m_cycleLast = true;
    QStringList m_zones; // the loaded entry's route, given to the device with each track
    int m_volume = 100;
    QStringList m_refused; // paths refused after opening since the entry was loaded

    // The entry last prepared and its first pick (queue index and path).
    struct Prepared
    {
        QString key;
        QStringList tracks;
        int index = -1;
        QString path;
    };
    std::optional<Prepared> m_prepared;
    // A first pick carried over from the preparation into the next playNextMusic; -1 when none.
    int m_firstPick = -1;
};

// Lists one folder's files as ordinal-key=full-path lines in the order the file system gives
// them: hidden files included, subfolders left out; a file is taken when `filter` is empty or
// its extension (from the last ".", dot included) occurs case-sensitively in `filter`.
NameValueList listDirFiles(const QString& folder, const QString& filter);

} // namespace lq
