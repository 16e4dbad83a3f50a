#pragma once

#include "health/core/Alarm.h"
#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lq {

// What a start of the alarm asks for, and who asks from where (journaled, and kept in the
// alarm's file for the status).
struct AlarmRequest
{
    int sound = 0;         // library number; 0: the one set in Config.ini
    QStringList zones;     // empty: every zone
    qint64 forSeconds = 0; // 0: until stopped
    QString who;
    QString from;
};

// Starts the alarm of `folder` at `now`: under the writers' lock the file is read, a running
// alarm refuses a second start, and the new state is stored; then the start is journaled and
// the running ringer is told at once. Empty when it started, else why not, in words for the
// user (an alarm already running, no sound set or a number the library does not hold, the file
// not writable). A ringer that is not running finds the alarm in the file when it starts.
// The ringer's own process (the window program) tells its ringer itself: `tellRinger` false.
QString startAlarm(const ProgramFolder& folder, const QDateTime& now, const AlarmRequest& request,
                   bool tellRinger = true);
// Stops it the same way; why not when none is running or the file cannot be written.
QString stopAlarm(const ProgramFolder& folder, const QDateTime& now, const QString& who, const QString& from,
                  bool tellRinger = true);

// Asks the ringer of `folder` (over the test-ring link) to read the alarm's file now; false
// when no ringer answered within `timeoutMs`.
bool tellRingerAlarmChanged(const ProgramFolder& folder, int timeoutMs = 2000);

namespace alarm {
// The request line of the link that stands for "the alarm's file changed": no time key looks
// like it.
inline const QString kChangedRequest = QStringLiteral("alarm");
QString alreadyRunning();
QString notRunning();
} // namespace alarm

} // namespace lq
