#pragma once

#include "health/core/SoundHealth.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

namespace lq::health {

// Keeps the sound output's state up to date off the GUI thread: read at start, when the
// server reports a change, every few minutes (a server that came back sends no event to a
// program that could not reach it) and in the second before each bell.
class SoundMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 5 * 60 * 1000;

    explicit SoundMonitor(SoundSource& source, QObject* parent = nullptr);
    ~SoundMonitor() override;

    void start();
    // One reading on the worker; stateChanged follows when it differs from the last.
    void checkNow();
    // The sink chosen for the bells (empty: the default); the warnings judge that one.
    void setChosenSink(const QString& name);
    QString chosenSink() const { return m_chosen; }
    // Where the bells should play now (see outputDevice()).
    QString outputDevice() const { return health::outputDevice(m_has ? &m_state : nullptr, m_chosen); }

    const SoundState& state() const { return m_state; }
    bool hasState() const { return m_has; }
    bool isChecking() const { return m_pending > 0; }
    QStringList problems() const { return soundProblems(m_state, m_chosen); }
    QString warning() const { return m_has ? soundWarning(m_state, m_chosen) : QString(); }

Q_SIGNALS:
    void stateChanged(const lq::health::SoundState& state);

private:
    void take(const SoundState& state);

    SoundSource& m_source;
    QString m_chosen;
    SoundState m_state;
    bool m_has = false;
    int m_pending = 0;
    QTimer m_timer;
    QTimer m_eventDelay;
    QThreadPool m_pool;
};

} // namespace lq::health
