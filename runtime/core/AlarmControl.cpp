/*
 * Starts and stops the alarm for a data folder by writing its state to the alarm's file. Both
 * operations read the file and write the new state inside one locked block, so a start and a stop
 * that run at the same time each see the other's result. Only after that block has written
 * successfully is the change journaled and, if asked, the ringer notified over its local socket.
 * Each returns an empty string on success, otherwise a reason meant for the user.
 */
#include "runtime/core/AlarmControl.h"

#include "health/core/Pause.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalRecord.h"
#include "journal/core/JournalWriter.h"
#include "library/core/Library.h"
#include "playback/core/Zones.h"
#include "runtime/core/TestRingLink.h"
#include "storage/files/WriteLock.h"
#include "storage/ini/IniStore.h"

#include <QLocalSocket>

namespace lq {

QString alarm::alreadyRunning()
{
    return QStringLiteral("紧急铃已经在响。");
}

QString alarm::notRunning()
{
    return QStringLiteral("紧急铃没有在响。");
}

namespace {

// A Journal is opened on the folder's journal file just for this one record; only the time, the
// event and the note are filled in.
void journalAlarm(const ProgramFolder& folder, const QDateTime& now, const QString& event,
                  const QString& note)
{
    journal::Journal log(std::make_unique<journal::FileJournalWriter>(journal::journalPath(folder)));
    log.record({now, event, {}, std::nullopt, {}, note});
}

// An empty who or from shows as "-": who "admin" with an empty from gives "by admin from -".
QString byWhom(const QString& who, const QString& from)
{
    return QStringLiteral("by %1 from %2")
        .arg(who.isEmpty() ? QStringLiteral("-") : who, from.isEmpty() ? QStringLiteral("-") : from);
}

} // namespace

QString startAlarm(const ProgramFolder& folder, const QDateTime& now, const AlarmRequest& request,
                   bool tellRinger)
{
    // A request sound of 0 or less falls back to the Config.ini setting; if that is also 0 or
    // less, the start is refused before the library is loaded.
    const int sound = request.sound > 0 ? request.sound : health::alarmSoundSetting(folder.config());
    if (sound <= 0)
        return QStringLiteral("没有设置紧急铃的铃声（音频库编号）。");
    Library library(folder);
    library.load();
    // The music library is looked up by the sound number written as text.
    if (!library.musicLib().contains(QString::number(sound)))
        return QStringLiteral("音频库中没有编号 %1。").arg(sound);
    // Unknown zones are refused here, where someone is told; a bell would ring in every zone.
    if (!request.zones.isEmpty()) {
        // The all-zones name is always accepted, even though Zones may not list it as an existing
        // zone.
        const Zones zones(folder.config());
        for (const QString& name : request.zones)
            if (name != Zones::allZones() && !zones.exists(name))
                return QStringLiteral("没有名为“%1”的分区。").arg(name);
    }

    const QString file = health::alarmFile(folder);
    health::AlarmState state;
    {
        // The check and the write under one lock: two starts at once make one alarm.
        storage::WriteLock lock(file);
        if (!lock.isHeld())
            return lock.error();
        if (health::readAlarm(file).runsAt(now))
            return alarm::alreadyRunning();
        state.running = true;
        state.sound = sound;
        state.zones = request.zones;
        state.since = now;
        // With forSeconds of 0 or less, until stays invalid and the alarm runs until stopped;
        // forSeconds 300 at 08:00:00 gives until 08:05:00.
        if (request.forSeconds > 0)
            state.until = now.addSecs(request.forSeconds);
        state.who = request.who;
        state.from = request.from;
        if (!health::writeAlarm(file, state))
            return ini::writeFailureText(file);
    }
    // For example: "by admin from -, sound 12, zones A,B, until …".
    QString note = byWhom(request.who, request.from) + QStringLiteral(", sound %1").arg(sound);
    if (!state.zones.isEmpty())
        note += QStringLiteral(", zones ") + state.zones.join(u',');
    if (state.until.isValid())
        note += QStringLiteral(", until ") + health::formatMoment(state.until);
    journalAlarm(folder, now, journal::event::kAlarmStart, note);
    if (tellRinger)
        tellRingerAlarmChanged(folder);
    return {};
}

QString stopAlarm(const ProgramFolder& folder, const QDateTime& now, const QString& who, const QString& from,
                  bool tellRinger)
{
    const QString file = health::alarmFile(folder);
    {
        storage::WriteLock lock(file);
        if (!lock.isHeld())
            return lock.error();
        QString error;
        health::AlarmState state = health::readAlarm(file, &error);
        // Any error from reading the file is appended to the not-running text, so a file that
        // cannot be read also refuses the stop.
        if (!state.runsAt(now))
            return error.isEmpty() ? alarm::notRunning() : alarm::notRunning() + u' ' + error;
        state.running = false;
        // until is set to the stop time, and who/from now name whoever stopped the alarm rather
        // than whoever started it.
        state.until = now;
        state.who = who;
        state.from = from;
        if (!health::writeAlarm(file, state))
            return ini::writeFailureText(file);
    }
    journalAlarm(folder, now, journal::event::kAlarmStop, byWhom(who, from));
    if (tellRinger)
        tellRingerAlarmChanged(folder);
    return {};
}

bool tellRingerAlarmChanged(const ProgramFolder& folder, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(testRingSocketPath(folder));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(alarm::kChangedRequest.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The answer comes once the ringer has taken the new state: what plays has been told to
    // stop by then.
    QByteArray answer;
    // Reading stops at a newline, at 64 bytes, or when no data arrives within timeoutMs; each wait
    // gets its own timeoutMs, so the whole call can take longer than timeoutMs.
    while (!answer.contains('\n') && answer.size() < 64 && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    return answer.startsWith("ok");
}

} // namespace lq
