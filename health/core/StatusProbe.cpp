/*
 * Collects everything lingquanctl status needs into one StatusInput. The ringer comes from the
 * lock file; the next bell and today's plan come from the timetable files, holidays and school
 * year. Today's bells come from the journal. The clock, sound and Snapcast parts come from the
 * sources passed in, then Config.ini and the alarm file supply the rest. A source left null is not
 * asked, and its part stays at its default or unknown.
 */
#include "health/core/StatusProbe.h"

#include "calendar/core/Holidays.h"
#include "health/core/ClockSources.h"
#include "journal/core/History.h"
#include "journal/core/JournalWriter.h"
#include "schedule/core/Planner.h"
#include "schedule/core/SchoolYear.h"
#include "storage/ini/IniStore.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

namespace lq::health {

std::optional<RingerInfo> probeRinger(const QString& lockFilePath)
{
    RingerInfo info;
    QFile lock(lockFilePath);
    if (!lock.exists())
        return info; // nobody ever held it, or the holder ended and removed it
    if (!lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The lock file's first line is its holder's process id.
    const QList<QByteArray> lines = lock.readAll().split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    // An empty or unparsable first line is taken as no holder, not as unknown.
    if (!ok || pid <= 0)
        return info;
    // A lock left by a holder that was killed names a process that is gone.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return info;
    info.running = true;
    info.pid = pid;
    QFile record(lockFilePath + QStringLiteral(".holder"));
    if (record.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> rec = record.readAll().split('\n');
        // A record left by an earlier holder names another process: it does not count.
        if (rec.size() >= 2 && rec[0].toLongLong() == pid)
            info.holder = QString::fromUtf8(rec[1]);
    }
    // Without a matching record, the lock file's own second line, trimmed, names the holder; it
    // may be empty.
    if (info.holder.isEmpty())
        info.holder = QString::fromUtf8(lines.value(1).trimmed());
    return info;
}

QString readChosenSink(const QString& configFile)
{
    return ini::readString(configFile, kOutputSection, QStringLiteral("Sink"), QString()).trimmed();
}

bool writeChosenSink(const QString& configFile, const QString& sink)
{
    return ini::writeString(configFile, kOutputSection, QStringLiteral("Sink"), sink);
}

StatusInput gatherStatus(const ProgramFolder& folder, const QDateTime& now, const StatusSources& sources)
{
    StatusInput in;
    in.now = now;
    in.ringer = probeRinger(sources.lockFilePath);

    Holidays holidays(folder);
    holidays.reload();
    const NameValueList timeList = ini::readSectionValues(folder.timeMusicList(), QStringLiteral("Time"));
    const SchoolYear year = SchoolYear::load(folder);
    const QList<PlannedStart> next =
        nextStarts(timeList, folder.timeMusicList(), holidays.list(), year, NameValueList(), now, 1);
    // When no start is found, nextBell stays unset and is shown as "next bell: none".
    if (!next.isEmpty()) {
        in.nextBell = next.first().at;
        in.nextKey = next.first().key;
    }
    const calendar::DayPlan plan = year.plan(holidays.list(), now.date());
    in.timetableToday = QStringLiteral("%1 (%2)").arg(plan.timetable, plan.fullReason());
    in.missingTimetable = plan.missing;

    const QString journalFile = journal::journalPath(folder);
    // A missing journal is still handed to readJournal and today is set; only one that exists but
    // cannot be read leaves today unknown.
    if (!QFileInfo::exists(journalFile) || QFileInfo(journalFile).isReadable())
        in.today = bellDay(journal::readJournal(journalFile, journal::FileJournalWriter::kDefaultGenerations),
                           now.date());

    in.clock = probeClock(sources.kernel, sources.ntp, sources.offset);
    if (sources.sound) {
        // Example: a bell 1200 ms ahead waits 1500 ms, so the sound server is read 300 ms after
        // the bell's second. A bell more than 1500 ms ahead, or already past, means no wait.
        if (sources.wait && in.nextBell) {
            const qint64 ahead = now.msecsTo(*in.nextBell);
            if (ahead >= 0 && ahead <= kStatusQuietBeforeMs)
                sources.wait(int(ahead) + kStatusQuietAfterMs);
        }
        in.sound = sources.sound->read();
    }
    in.chosenSink = readChosenSink(folder.config());
    in.zoneSinks = zoneSinks(folder.config());
    if (sources.snapcast) {
        if (const QStringList outputs = snapcastOutputs(folder.config()); !outputs.isEmpty())
            in.snapcast = sources.snapcast->read(outputs);
    }
    in.pause = readPause(folder.config());
    in.alarm = readAlarm(alarmFile(folder), &in.alarmError);
    return in;
}

} // namespace lq::health
