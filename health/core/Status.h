#pragma once

#include "health/core/Alarm.h"
#include "health/core/ClockHealth.h"
#include "health/core/Pause.h"
#include "health/core/SnapcastHealth.h"
#include "health/core/SoundHealth.h"
#include "health/core/ZoneSinks.h"
#include "journal/core/JournalRecord.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

namespace lq::health {

// The levels of the monitoring plug-in convention, used as lingquanctl status's exit code.
enum class Level
{
    Ok = 0,
    Warning = 1,
    Critical = 2,
    Unknown = 3
};
QString levelName(Level level);

// Who holds the single-instance lock.
struct RingerInfo
{
    bool running = false;
    qint64 pid = 0;
    QString holder; // the holder's record: "lingquan", "lingquanctl", "lingquanctl:UNIT"
};

// A start heard later than this after its second counts as a late bell.
inline constexpr qint64 kLateBellMs = 1000;

// Today's bells from the journal.
struct BellDay
{
    std::optional<journal::Record> lastStart; // the last start today (tests left out)
    int late = 0;
    int failed = 0; // failed bells; a failed test ring is no failed bell
};
BellDay bellDay(const QList<journal::Record>& records, const QDate& today);

struct StatusInput
{
    QDateTime now;
    std::optional<RingerInfo> ringer; // unknown when the lock could not be looked at
    std::optional<QDateTime> nextBell;
    QString nextKey;
    // Today's timetable and why ("冬季作息 (period: 冬令)"); empty when not looked at. A
    // timetable the calendar names for today that does not exist is named in `missingTimetable`.
    QString timetableToday;
    QString missingTimetable;
    std::optional<BellDay> today; // unknown when the journal could not be read
    ClockState clock;
    std::optional<SoundState> sound; // unknown when not asked
    QString chosenSink;
    QList<ZoneSink> zoneSinks;     // the sinks the zones ring in, none without zones
    QList<SnapcastState> snapcast; // one per Snapcast output, none when there is none
    PauseState pause;
    AlarmState alarm;
    QString alarmError; // why the alarm's file could not be taken
};

struct StatusReport
{
    Level level = Level::Unknown;
    QStringList reasons; // why the level is not OK
    QStringList lines;   // the first is the verdict, one line per subject after it
};

// WARNING: clock unsynchronised or off by over a second, output muted or too quiet, a zone's
// sink the sound server no longer lists, a Snapcast output without a connected client (or its
// server unreachable), a late bell today, an alarm file that cannot be read. CRITICAL: the alarm
// rings, no ringer running, a failed bell today, no sound server. UNKNOWN: the ringer or the
// journal could not be looked at.
StatusReport evaluateStatus(const StatusInput& in);

// The same as metrics in the text exposition format (names lingquan_…, HELP and TYPE lines),
// as a node exporter's textfile collector reads it.
QString metricsText(const StatusInput& in, const StatusReport& report);

} // namespace lq::health
