#include "playback/qt/QtMediaDevice.h"

#include <QFileInfo>
#include <QUrl>

#include <utility>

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

QtMediaDevice::QtMediaDevice(QObject* parent)
    : QObject(parent), m_active(std::make_unique<Deck>()), m_standby(std::make_unique<Deck>())
{
    connectDeck(*m_active);
    connectDeck(*m_standby);
    m_warmTimer.setSingleShot(true);
    connect(&m_warmTimer, &QTimer::timeout, this, &QtMediaDevice::warmUp);
    m_startTimer.setSingleShot(true);
    m_startTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_startTimer, &QTimer::timeout, this, &QtMediaDevice::startAhead);
    m_claimTimer.setSingleShot(true);
    connect(&m_claimTimer, &QTimer::timeout, this, &QtMediaDevice::dropStandby);
}

QtMediaDevice::~QtMediaDevice()
{
    m_active->player.stop();
    m_standby->player.stop();
}

void QtMediaDevice::connectDeck(Deck& deck)
{
    deck.player.setAudioOutput(&deck.output);
    // Both decks stay connected; only the active one's news counts. A standby deck's failure
    // shows in its media status, which mode() reads once it is active.
    connect(&deck.player, &QMediaPlayer::errorOccurred, this,
            [this, d = &deck](QMediaPlayer::Error error, const QString& text) {
                if (d == m_active.get())
                    onError(error, text);
            });
    connect(&deck.player, &QMediaPlayer::mediaStatusChanged, this,
            [this, d = &deck](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia && restartFalseEnd(*d))
                    return;
                if (d == m_active.get())
                    Q_EMIT modeChanged();
            });
    connect(&deck.player, &QMediaPlayer::playbackStateChanged, this, [this, d = &deck] {
        if (d == m_active.get())
            Q_EMIT modeChanged();
    });
    // A warming standby deck is parked once its position moves: the pipeline runs then.
    connect(&deck.player, &QMediaPlayer::positionChanged, this, [this, d = &deck](qint64 position) {
        if (position <= 0)
            return;
        d->ran = true;
        d->restarting = false;
        if (d == m_standby.get() && m_phase == Standby::Warming)
            park();
        else if (d == m_active.get() && m_activeWarming)
            activeRuns();
    });
}

void QtMediaDevice::load(Deck& deck, const QString& path)
{
    ++deck.startId;
    deck.ran = false;
    deck.falseEnds = 0;
    deck.restarting = false;
    deck.path = path;
    deck.player.setSource(QUrl::fromLocalFile(path));
}

void QtMediaDevice::unload(Deck& deck)
{
    deck.player.stop();
    deck.player.setSource(QUrl());
    deck.output.setMuted(false);
    deck.path.clear();
    ++deck.startId;
    deck.ran = false;
    deck.falseEnds = 0;
    deck.restarting = false;
}

bool QtMediaDevice::restartFalseEnd(Deck& deck)
{
    // Only an end before the track ever ran, at its very start, is taken for the back-end's
    // false end; a track that ran ends for real.
    if (deck.ran || deck.path.isEmpty() || deck.player.position() > 0 || deck.falseEnds >= kFalseEndRetries) {
        deck.restarting = false;
        return false;
    }
    ++deck.falseEnds;
    ++m_falseEndRestarts;
    deck.restarting = true;
    // From the end, play() seeks back to the start with the duration now known.
    ++deck.startId;
    deck.player.play();
    watchRestart(deck);
    return true;
}

void QtMediaDevice::watchRestart(Deck& deck)
{
    QTimer::singleShot(kRestartWaitMs, this, [this, d = &deck, id = deck.startId] {
        if (d->startId == id && d->restarting)
            checkRestart(*d);
    });
}

void QtMediaDevice::checkRestart(Deck& deck)
{
    if (deck.falseEnds >= kFalseEndRetries) {
        // Given up: stopped, it reads as ended and the player goes on.
        deck.restarting = false;
        deck.player.stop();
        if (&deck == m_active.get())
            Q_EMIT modeChanged();
        return;
    }
    // The restart did not take: load the file afresh and start it once more (same output,
    // still muted if it was).
    const QString path = deck.path;
    const int falseEnds = deck.falseEnds + 1;
    deck.player.stop();
    deck.player.setSource(QUrl());
    load(deck, path);
    deck.falseEnds = falseEnds;
    deck.restarting = true;
    ++m_falseEndRestarts;
    deck.player.play();
    watchRestart(deck);
}

void QtMediaDevice::close()
{
    m_activeWarming = false;
    m_activeResuming = false;
    // Only the active deck: a track started ahead for the coming moment plays on.
    unload(*m_active);
    m_path.clear();
}

void QtMediaDevice::prepare(const QString& path, int msecsUntilStart)
{
    dropStandby();
    // A file that open() would refuse is left to open() to report; an unknown moment gives
    // nothing to aim at.
    if (msecsUntilStart < 0 || !checkPlayableFile(path).isEmpty())
        return;
    m_standby->path = path;
    m_phase = Standby::Waiting;
    m_warmTimer.start(qMax(0, msecsUntilStart - kWarmAheadMs));
    m_startTimer.start(qMax(0, msecsUntilStart - kStartLeadMs));
    m_claimTimer.start(msecsUntilStart + kClaimGraceMs);
}

void QtMediaDevice::warmUp()
{
    if (m_phase != Standby::Waiting)
        return;
    m_phase = Standby::Warming;
    m_standby->output.setMuted(true);
    load(*m_standby, m_standby->path);
    m_standby->player.play();
}

void QtMediaDevice::park()
{
    // Rewound at once while the pause takes effect, and left muted until the resume: a seek
    // made later in the paused state, or unmuted, leaves the resumed track silent now and then
    // on this back-end. The price: the first buffer (40 ms of a .wav; of an .mp3 mostly the
    // encoder's lead-in silence) was decoded muted and is not heard.
    m_phase = Standby::Parked;
    m_standby->player.pause();
    m_standby->player.setPosition(0);
}

void QtMediaDevice::startAhead()
{
    if (m_phase == Standby::Parked) {
        m_standby->output.setMuted(false);
        m_standby->player.play();
    } else if (m_phase == Standby::Waiting || m_phase == Standby::Warming) {
        // Not running yet (a slow start, or prepared late): start it from scratch now; it is
        // heard later than the moment, but no later than without the preparation.
        m_standby->player.stop();
        m_standby->output.setMuted(false);
        load(*m_standby, m_standby->path);
        m_standby->player.play();
    } else {
        return;
    }
    m_phase = Standby::Started;
}

void QtMediaDevice::dropStandby()
{
    m_warmTimer.stop();
    m_startTimer.stop();
    m_claimTimer.stop();
    if (m_phase != Standby::Idle) {
        unload(*m_standby);
        m_standby->output.setMuted(false);
    }
    m_phase = Standby::Idle;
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
    m_activeWarming = false;
    m_activeResuming = false;
    if (m_phase == Standby::Started && m_standby->path == path) {
        // The track started ahead takes over; the deck that played before (closed already by
        // the caller, or stopped here) waits for the next preparation.
        m_claimTimer.stop();
        m_phase = Standby::Idle;
        std::swap(m_active, m_standby);
        unload(*m_standby);
        Q_EMIT modeChanged();
        return {};
    }
    if (m_phase != Standby::Idle && m_standby->path == path) {
        // The moment came before the track was started ahead (a clock change, a late timer):
        // start it the ordinary way.
        dropStandby();
    }
    load(*m_active, path);
    return {};
}

void QtMediaDevice::play()
{
    // A track taken over from the standby deck is playing already; play() leaves it so.
    if (!m_error.isEmpty() || m_active->player.playbackState() == QMediaPlayer::PlayingState)
        return;
    m_activeWarming = true;
    m_active->output.setMuted(true);
    m_active->player.play();
}

void QtMediaDevice::activeRuns()
{
    m_activeWarming = false;
    m_activeResuming = true;
    m_active->player.pause();
    m_active->player.setPosition(0);
    QTimer::singleShot(30, this, [this, d = m_active.get()] {
        if (d != m_active.get() || !m_activeResuming)
            return;
        m_activeResuming = false;
        d->output.setMuted(false);
        d->player.play();
    });
}

MediaDevice::Mode QtMediaDevice::mode()
{
    if (!m_error.isEmpty())
        return Mode::Error;
    if (m_activeResuming)
        return Mode::Playing; // paused only for the moment of the rewind
    if (m_active->restarting && m_active->player.mediaStatus() != QMediaPlayer::InvalidMedia)
        return Mode::Playing; // started again after a false end, see kFalseEndRetries
    // A missing or broken file leaves the playback state at Playing for ever while the media
    // status says InvalidMedia, so the media status decides first.
    switch (m_active->player.mediaStatus()) {
    case QMediaPlayer::InvalidMedia:
        setError(m_active->player.errorString());
        return Mode::Error;
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::LoadingMedia:
        return Mode::NotReady;
    case QMediaPlayer::EndOfMedia:
        return Mode::Stopped;
    default:
        break;
    }
    switch (m_active->player.playbackState()) {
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
