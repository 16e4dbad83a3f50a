#include "playback/core/Player.h"

#include <utility>

namespace lq {

namespace {

constexpr int kCyclePollMs = 1000;
constexpr int kTemporaryDayKind = 4;

QString playingText(const QString& path)
{
    return QStringLiteral("正在播放") + path;
}

} // namespace

Player::Player(MediaDevice& device, QObject* parent)
    : QObject(parent), m_device(device), m_random(QRandomGenerator::securelySeeded())
{
    m_cycleTimer.setInterval(kCyclePollMs);
    connect(&m_cycleTimer, &QTimer::timeout, this, &Player::cycleTick);
    // The device calls only from the event loop, so acting at once is safe; the poll stays for
    // a device that never calls.
    m_device.setModeListener([this] { pollNow(); });
}

Player::~Player()
{
    m_device.setModeListener({});
}

std::optional<Player::Resolved> Player::resolve(const DueEntry& entry, const NameValueList& musicLib)
{
    Resolved r;
    if (entry.musicType == 2) {
        // A folder entry plays the folder as it is now; files added later are found at its
        // next start.
        const QString number = entry.tracks.value(0);
        if (!musicLib.contains(number))
            return std::nullopt;
        r.paths = listDirFiles(musicLib.value(number), QStringLiteral(".mp3"));
        if (r.paths.isEmpty())
            return std::nullopt;
        r.tracks = r.paths.names();
    } else {
        // A private copy: library edits made while the entry plays do not reach it.
        r.tracks = entry.tracks;
        r.paths = musicLib;
    }
    return r;
}

QStringList Player::passPaths(const DueEntry& entry, const NameValueList& musicLib)
{
    const std::optional<Resolved> r = resolve(entry, musicLib);
    QStringList paths;
    if (!r)
        return paths;
    for (const QString& track : r->tracks)
        paths << r->paths.value(track);
    return paths;
}

bool Player::loadDueEntry(const DueEntry& entry, const NameValueList& musicLib)
{
    std::optional<Resolved> r = resolve(entry, musicLib);
    if (!r)
        return false;

    // The prepared first pick is used only when it still names the same track of the same
    // list; otherwise the entry draws afresh as it always does.
    m_firstPick = -1;
    if (m_prepared && m_prepared->key == entry.key && m_prepared->tracks == r->tracks &&
        r->paths.value(r->tracks.value(m_prepared->index)) == m_prepared->path)
        m_firstPick = m_prepared->index;
    m_prepared.reset();

    m_curMusic = std::move(r->tracks);
    m_curMusicPath = std::move(r->paths);
    m_cycle = entry.repeatCount;
    m_musicType = entry.musicType;
    m_playMode = entry.playMode;
    m_playDate = entry.dayKind;
    m_zones = entry.zones;
    m_volume = entry.volume;
    m_cycleDone = 0;
    m_cycleLast = true;
    m_refused.clear();
    return true;
}

void Player::prepareEntry(const DueEntry& entry, const NameValueList& musicLib, int msecsUntilStart)
{
    m_prepared.reset();
    if (entry.repeatCount <= 0)
        return; // nothing will play
    const std::optional<Resolved> r = resolve(entry, musicLib);
    if (!r || r->tracks.isEmpty())
        return;
    // Drawn exactly as playNextMusic draws the first track of a pass: uniform over the queue.
    const int index = entry.playMode == 1 ? 0 : int(m_random.bounded(quint32(r->tracks.size())));
    const QString path = r->paths.value(r->tracks.at(index));
    m_prepared = Prepared{entry.key, r->tracks, index, path};
    if (!path.isEmpty()) {
        m_device.setRoute(entry.zones, entry.volume);
        m_device.prepare(path, msecsUntilStart);
    }
}

void Player::withdrawPreparation()
{
    if (!m_prepared)
        return;
    m_prepared.reset();
    m_device.prepare(QString(), -1);
}

void Player::startCycle()
{
    if (m_cycleDone >= m_cycle)
        return;
    m_playQueue = m_curMusic;
    playNextMusic();
}

void Player::playNextMusic()
{
    // Closing first is what cuts off a track of an entry that is being replaced.
    m_device.close();
    const int firstPick = std::exchange(m_firstPick, -1);
    if (m_playQueue.isEmpty()) {
        // Nothing is open any more, so there is nothing to watch.
        m_cycleTimer.stop();
        return;
    }

    int index = 0;
    if (m_playMode != 1)
        index = firstPick >= 0 && firstPick < m_playQueue.size()
                    ? firstPick
                    : int(m_random.bounded(quint32(m_playQueue.size())));
    const QString path = m_curMusicPath.value(m_playQueue.at(index));
    m_curPath = path;
    setStatus(playingText(path));
    Q_EMIT trackOpening(path);

    m_device.setRoute(m_zones, m_volume);
    const QString error = m_device.open(path);
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    m_device.play();

    m_cycleLast = false;
    m_playQueue.removeAt(index);
    if (m_playQueue.isEmpty())
        m_cycleLast = true;
    m_cycleTimer.start();
    Q_EMIT trackStarted(path);
}

void Player::stop(int fadeMs)
{
    m_cycleTimer.stop();
    m_playQueue.clear();
    m_cycleDone = m_cycle;
    m_device.fadeOut(fadeMs);
    setStatus({});
}

void Player::cycleTick()
{
    const MediaDevice::Mode mode = m_device.mode();
    if (mode == MediaDevice::Mode::Error) {
        // A file that opened but cannot be played (broken, wrong format) is only found now.
        // Like a play request the device refuses, it counts as played: the pass moves on, so
        // one bad file never silences the rest of the entry. Each such file is reported once.
        QString text = m_device.errorText();
        if (text.isEmpty())
            text = QStringLiteral("无法播放：") + m_curPath;
        const bool first = !m_refused.contains(m_curPath);
        if (first)
            m_refused << m_curPath;
        m_device.close();
        if (first)
            Q_EMIT playbackFailed(text);
        trackEnded();
        return;
    }
    if (mode != MediaDevice::Mode::Stopped)
        return;
    trackEnded();
}

void Player::trackEnded()
{
    setStatus({});
    if (!m_cycleLast) {
        m_cycleTimer.stop();
        playNextMusic();
        return;
    }

    ++m_cycleDone;
    m_cycleTimer.stop();
    if (m_cycleDone == m_cycle)
        Q_EMIT finished(m_playDate == kTemporaryDayKind);
    startCycle();
}

void Player::pollNow()
{
    if (m_cycleTimer.isActive())
        cycleTick();
}

void Player::setStatus(const QString& text)
{
    m_status = text;
    Q_EMIT statusChanged(text);
}

void Player::fail(const QString& text)
{
    // The entry ends here: the rest of the pass and the later passes are dropped. The status
    // keeps naming the track that failed.
    m_cycleTimer.stop();
    m_playQueue.clear();
    m_device.close();
    Q_EMIT playbackFailed(text);
}

} // namespace lq
