#pragma once

#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace lq::journal {

// What a journal line says happened. The names are written as they are here; `lingquanctl
// history` and any script that reads the file rely on them.
namespace event {
inline const QString kProgramStart = QStringLiteral("program-start");
inline const QString kProgramEnd = QStringLiteral("program-end");
inline const QString kStart = QStringLiteral("start");
inline const QString kSilent = QStringLiteral("silent");
inline const QString kFailed = QStringLiteral("failed");
inline const QString kCutOff = QStringLiteral("cut-off");
// An entry's second that passed with no ringer to serve it (none ran, or its clock jumped).
inline const QString kMissed = QStringLiteral("missed");
inline const QString kEnd = QStringLiteral("end");
// A bell's sound ran dry while it played: heard with a gap, or with a part skipped.
inline const QString kGap = QStringLiteral("gap");
inline const QString kTestStart = QStringLiteral("test-start");
inline const QString kTestEnd = QStringLiteral("test-end");
// A test ring that could not be played: no bell of the schedule failed.
inline const QString kTestFailed = QStringLiteral("test-failed");
inline const QString kShutdownArmed = QStringLiteral("shutdown-armed");
inline const QString kShutdownDisarmed = QStringLiteral("shutdown-disarmed");
inline const QString kShutdownCountdown = QStringLiteral("shutdown-countdown");
inline const QString kShutdownRun = QStringLiteral("shutdown-run");
inline const QString kShutdownFailed = QStringLiteral("shutdown-failed");
// The first line a ringer writes on a date (and again when the calendar changes it): the
// timetable the date rings, and why, in the note.
inline const QString kDay = QStringLiteral("day");
// The alarm started or stopped; the note says by whom, from where, and what it rings.
inline const QString kAlarmStart = QStringLiteral("alarm-start");
inline const QString kAlarmStop = QStringLiteral("alarm-stop");
} // namespace event

// The note of a bell the user's pause held back (a `silent` line).
inline const QString kPausedNote = QStringLiteral("paused");
// The note of a bell the alarm held back, and of a bell it cut off.
inline const QString kAlarmNote = QStringLiteral("alarm");

// One line of the ring journal:
//   when <TAB> event <TAB> key <TAB> late-ms <TAB> tracks <TAB> note [<TAB> timetable]
// `when` is the due second for an entry's lines (so the start and the end of one bell carry
// the same time) and the moment itself for everything else; "-" stands for an empty field.
// Only lines that name a timetable (a bell's start, a day's line) have the last field, so a
// line without one reads as the six fields always did.
struct Record
{
    QDateTime when;
    QString event;
    QString key;
    std::optional<qint64> lateMs; // how late the first track was heard; unknown when empty
    QStringList tracks;           // paths, in the order they were played
    QString note;
    QString timetable = {}; // the timetable a start's entry came from, or the one a day rings

    // Whether `lingquanctl history` counts the line as a fault: something (a test ring too)
    // failed, was missed or heard with a gap, or a start (not a test) was heard more than
    // `lateLimitMs` after its second (when a limit is given).
    bool isFault(std::optional<qint64> lateLimitMs) const;
    // A line of a test ring, by its kind. Before test rings had a failure kind of their own, a
    // test ring's empty folder was a `failed` line noted "test: empty folder"; such lines in a
    // journal written then still read as the test's.
    bool isTestRing() const;
    // A line only a ringer (the window program or `lingquanctl run`) writes: its start and end,
    // its bells and the seconds it served, its shutdown. Test rings, the console's changes and
    // anything else other processes journal prove nothing about a ringer running.
    bool isRingersLine() const;
};

// ISO 8601 with milliseconds and the local offset, e.g. 2024-05-06T08:00:00.000+08:00.
QString isoTime(const QDateTime& t);
QDateTime parseIsoTime(const QString& text);

QString formatLine(const Record& r);
// nullopt for a line that is not a journal line (a torn last line after a crash, say).
std::optional<Record> parseLine(const QString& line);

// The journal beside the data files, and its rotated generations ("….1" the newest).
QString journalPath(const ProgramFolder& folder);

} // namespace lq::journal
