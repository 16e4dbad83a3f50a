#pragma once

#include "health/core/SnapcastHealth.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

namespace lq::health {

// Keeps what the Snapcast servers of the zones' outputs say of their players, for the window:
// read at start, every minute and when asked (a zone changed, the page is looked at). Each
// reading asks the servers over the network, bounded by the source's timeout, so it runs on a
// worker of its own: the due check's thread never waits for a server.
class SnapcastMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 60 * 1000;

    // The outputs are those the zones of `configFile` name, read anew at each reading.
    SnapcastMonitor(SnapcastSource& source, QString configFile, QObject* parent = nullptr);
    ~SnapcastMonitor() override;

    void start();
    // One reading on the worker; one asked while another runs follows it (once).
    void checkNow();

    // One state per Snapcast output, in the zones' order; none when no zone names one.
    const QList<SnapcastState>& states() const { return m_states; }
    bool hasState() const { return m_has; }
    bool isChecking() const { return m_reading; }

Q_SIGNALS:
    // A reading differs from the one before (or is the first).
    void stateChanged();

private:
    void read();
    void take(const QList<SnapcastState>& states);

    SnapcastSource& m_source;
    const QString m_file;
    QList<SnapcastState> m_states;
    bool m_has = false;
    bool m_reading = false;
    bool m_again = false;
    QTimer m_timer;
    QThreadPool m_pool;
};

} // namespace lq::health
