#pragma once

#include "health/core/SoundHealth.h"
#include "health/core/ZoneSinks.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

namespace lq::health {

// Keeps the sound output's state up to date off the GUI thread: read at start, when the
// server reports a change, every few minutes (a server that came back sends no event to a
// program that could not reach it) and after each bell's start.
//
// Never around a bell's start: each reading opens a connection to the sound server, which the
// server serves on the same thread that opens the bell's stream and takes in its first blocks.
// From a bell's announcement (a second ahead) until kQuietAfterMs after its second nothing is
// read; what was asked meanwhile (the server's event for the bell's own stream, the timer) is
// read when the window ends. The bell's start line takes the state as last read, kept current
// by the server's events.
class SoundMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 5 * 60 * 1000;

    explicit SoundMonitor(SoundSource& source, QObject* parent = nullptr);
    ~SoundMonitor() override;

    void start();
    // One reading on the worker; stateChanged follows when it differs from the last. Inside a
    // bell's quiet window, at its end.
    void checkNow();
    // A bell starts in `msecsToStart` ms: no reading until kQuietAfterMs after it, then one.
    void keepQuietForBell(qint64 msecsToStart);
    bool isQuiet() const { return m_quiet.isActive(); }
    static constexpr int kQuietAfterMs = 1500;
    // The sink chosen for the bells (empty: the default); the warnings judge that one.
    void setChosenSink(const QString& name);
    QString chosenSink() const { return m_chosen; }
    // Where the bells should play now (see outputDevice()).
    QString outputDevice() const { return health::outputDevice(m_has ? &m_state : nullptr, m_chosen); }

    const SoundState& state() const { return m_state; }
    bool hasState() const { return m_has; }
    bool isChecking() const { return m_pending > 0; }
    // The sinks the zones ring in: one the server no longer lists is a problem too.
    void setZoneSinks(const QList<ZoneSink>& sinks);
    const QList<ZoneSink>& zoneSinks() const { return m_zoneSinks; }
    QStringList problems() const { return soundProblems(m_state, m_chosen) + zoneSinkProblems(m_state, m_zoneSinks); }
    // The status bar's words: the bells' own output first, then a zone's sink that has gone.
    QString warning() const;

Q_SIGNALS:
    void stateChanged(const lq::health::SoundState& state);

private:
    void read();
    void take(const SoundState& state);

    SoundSource& m_source;
    QString m_chosen;
    QList<ZoneSink> m_zoneSinks;
    SoundState m_state;
    bool m_has = false;
    int m_pending = 0;
    QTimer m_timer;
    QTimer m_eventDelay;
    QTimer m_quiet;
    bool m_readAfterQuiet = false;
    QThreadPool m_pool;
};

} // namespace lq::health
