#pragma once

#include "health/core/MomentTimer.h"
#include "platform/core/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace lq::health {

// "暂停响铃": the bells held back until a moment, or until resumed.
struct PauseState
{
    bool paused = false;
    QDateTime until; // invalid: until resumed

    // Whether a bell due at `t` is held back.
    bool holdsAt(const QDateTime& t) const { return paused && (!until.isValid() || t < until); }
    bool operator==(const PauseState&) const = default;
};

// Stored in Config.ini's own section "Pause" ("Paused" 0/1, "Until" as "yyyy-mm-dd H:mm:ss",
// empty for until resumed): a restart keeps it, and programs that know nothing of pausing
// read past the section.
inline const QString kPauseSection = QStringLiteral("Pause");
PauseState readPause(const QString& configFile);
// Both keys in one write; false (file unchanged) when it cannot be stored.
bool writePause(const QString& configFile, const PauseState& state);

// "yyyy-mm-dd H:mm:ss" (hours with one or two digits); invalid for anything else.
QDateTime parseMoment(const QString& text);
QString formatMoment(const QDateTime& t);

// The status bar's text while bells are held back at `now`: "已暂停至 2024-05-06 8:00:00", or
// "已暂停响铃" until resumed; empty when they are not.
QString pauseStatusText(const PauseState& state, const QDateTime& now);
// For lingquanctl: "no", "until 2024-05-06 8:00:00", "until resumed", "no (ended ...)".
QString pauseSummary(const PauseState& state, const QDateTime& now);

// The pause as the running program knows it: read from Config.ini at start and when the file
// changed, set from the tray menu or the settings tab. The due check asks holdsAt() for each
// bell that would start.
class PauseGate : public QObject
{
    Q_OBJECT
public:
    PauseGate(QString configFile, const Clock& clock, QObject* parent = nullptr);

    void reload();
    // Stores and takes the new state; false when it could not be stored (nothing changes).
    bool set(const PauseState& state);
    bool resume() { return set(PauseState{}); }
    const PauseState& state() const { return m_state; }
    QString configFile() const { return m_file; }
    bool holdsAt(const QDateTime& t) const { return m_state.holdsAt(t); }
    QString statusText() const { return pauseStatusText(m_state, m_clock.now()); }

Q_SIGNALS:
    // The pause was set, resumed, read anew, or its moment has passed.
    void changed();

private:
    void take(const PauseState& state);
    void armEnd();

    QString m_file;
    const Clock& m_clock;
    PauseState m_state;
    MomentTimer m_end;
};

} // namespace lq::health
