#pragma once

#include "platform/core/Clock.h"
#include "health/core/MomentTimer.h"
#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lq::health {

// "紧急铃": one sound rung again and again, every bell held back, until it is stopped or its
// set length has passed.
struct AlarmState
{
    bool running = false;
    int sound = 0;     // library number; 0: the one set in Config.ini
    QStringList zones; // the zones it rings in; empty: every one
    QDateTime since;
    QDateTime until; // invalid: until stopped
    QString who;     // the account, the user, or "token"
    QString from;    // the address or the program it was started from

    // Whether it sounds at `t` (and so holds back a bell due then).
    bool runsAt(const QDateTime& t) const { return running && (!until.isValid() || t < until); }
    // Whether it sounded at a past second `t`: from its start until it was stopped or its
    // length passed; while it still runs without a set length, until now.
    bool soundedAt(const QDateTime& t) const
    {
        return since.isValid() && t >= since && (until.isValid() ? t < until : running);
    }
    bool operator==(const AlarmState&) const = default;
};

// Kept in a data file of its own beside the others, so that every program (the ringer, the
// console, lingquanctl) sees the same alarm and a ringer started anew finds it running.
QString alarmFile(const ProgramFolder& folder);
inline const QString kAlarmSection = QStringLiteral("Alarm");

// The state in the file; a missing file is no alarm. A file that is there but does not hold a
// state this program wrote gives no alarm and says why in `error`: a torn or foreign file must
// never set the bells ringing by accident.
AlarmState readAlarm(const QString& file, QString* error = nullptr);
// The last alarm the file tells of, running or stopped (a stopped one keeps when it started and
// when it ended, with `running` false): for what was held back while no ringer ran. An invalid
// `since` when the file tells of none, or not clearly.
AlarmState readLastAlarm(const QString& file);
// All keys in one write under the writers' lock; false (file unchanged) when it cannot be stored.
bool writeAlarm(const QString& file, const AlarmState& state);

// The library number the alarm rings unless told otherwise: Config.ini, section "Alarm",
// key "Sound"; 0 when none is set.
int alarmSoundSetting(const QString& configFile);
bool setAlarmSoundSetting(const QString& configFile, int number);

// For lingquanctl and the status: "no", "since 2024-05-06 8:00:00 by admin from 10.0.0.5", ...
QString alarmSummary(const AlarmState& state, const QDateTime& now);

// The alarm as the running ringer knows it: read from its file at start, when another program
// says it changed it, and when the data files' watcher reports it changed.
class AlarmGate : public QObject
{
    Q_OBJECT
public:
    AlarmGate(QString file, const Clock& clock, QObject* parent = nullptr);

    void reload();
    const AlarmState& state() const { return m_state; }
    // Why the file could not be taken, empty when it could.
    const QString& error() const { return m_error; }
    bool holdsAt(const QDateTime& t) const { return m_state.runsAt(t); }
    bool runsNow() const { return m_state.runsAt(m_clock.now()); }

Q_SIGNALS:
    // Started, stopped, read anew, or its set length has passed.
    void changed();

private:
    void take(const AlarmState& state, const QString& error);
    void armEnd();

    QString m_file;
    const Clock& m_clock;
    AlarmState m_state;
    QString m_error;
    MomentTimer m_end;
};

} // namespace lq::health
