/*
 * Reads and writes the alarm's state in its own INI file, reads and writes the alarm's sound
 * number in Config.ini, and renders the state as one line of text. parseAlarm is the single reader
 * behind both readAlarm (running alarms only, reasons reported) and readLastAlarm (stopped ones
 * too, no reasons). It reads every key with kAbsent as the default, so a missing key can be told
 * from an empty one. writeAlarm stores every key in one ini::Batch commit, writing an empty value
 * for an unset sound, start or end, which the reader takes back as unset.
 */
#include "health/core/Alarm.h"

#include "health/core/Pause.h"
#include "storage/ini/IniStore.h"

#include <QFileInfo>

namespace lq::health {

namespace {
const QString kRunningKey = QStringLiteral("Running");
const QString kSoundKey = QStringLiteral("Sound");
const QString kZonesKey = QStringLiteral("Zones");
const QString kSinceKey = QStringLiteral("Since");
const QString kUntilKey = QStringLiteral("Until");
const QString kWhoKey = QStringLiteral("Who");
const QString kFromKey = QStringLiteral("From");
// Stands for a key the file does not have.
const QString kAbsent = QStringLiteral("\x01");

// The reason comes first and the file's path second.
QString unreadable(const QString& file, const QString& why)
{
    return QStringLiteral("紧急铃状态文件无法识别（%1）：%2").arg(why, file);
}

} // namespace

QString alarmFile(const ProgramFolder& folder)
{
    return folder.path() + QStringLiteral("Alarm.ini");
}

namespace {

// The state in the file; when `stoppedToo`, a stopped alarm's as well.
AlarmState parseAlarm(const QString& file, QString* error, bool stoppedToo)
{
    // Every failure returns a default state, which is not running, so a refused file never reads
    // as a running alarm; the reason is kept only when the caller passed somewhere to put it.
    auto refuse = [&](const QString& why) {
        if (error)
            *error = unreadable(file, why);
        return AlarmState{};
    };
    // Cleared first, so a caller that reuses the string sees no stale reason after a good read.
    if (error)
        error->clear();
    const QFileInfo info(file);
    // A missing file and an empty regular file both count as no alarm, and no reason is set.
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return {};
    if (!info.isFile() || !info.isReadable())
        return refuse(QStringLiteral("not a readable file"));
    auto value = [&](const QString& key) {
        return ini::readString(file, kAlarmSection, key, kAbsent).trimmed();
    };
    const QString running = value(kRunningKey);
    // Running must be exactly "0" or "1" after trimming. A file without the key is refused with
    // "no Running key", and "yes" is refused as "Running=yes". A stopped file returns before any
    // other key is checked, so readAlarm reports nothing for it.
    const bool stopped = running == u"0";
    if (stopped && !stoppedToo)
        return {};
    if (!stopped && running != u"1")
        return refuse(running == kAbsent ? QStringLiteral("no Running key")
                                         : QStringLiteral("Running=") + running);
    AlarmState s;
    s.running = !stopped;
    // Since is required whether the alarm runs or is stopped.
    s.since = parseMoment(value(kSinceKey));
    if (!s.since.isValid())
        return refuse(QStringLiteral("Since"));
    const QString until = value(kUntilKey);
    // An absent or empty Until leaves until invalid, meaning it runs until stopped; writeAlarm
    // writes an invalid until as empty, so it reads back the same way.
    if (until != kAbsent && !until.isEmpty()) {
        s.until = parseMoment(until);
        if (!s.until.isValid())
            return refuse(QStringLiteral("Until"));
    }
    const QString sound = value(kSoundKey);
    // An absent or empty Sound leaves 0, meaning the Config.ini setting. "0" is accepted, while
    // "-3" or "x" is refused.
    if (sound != kAbsent && !sound.isEmpty()) {
        bool ok = false;
        s.sound = sound.toInt(&ok);
        if (!ok || s.sound < 0)
            return refuse(QStringLiteral("Sound"));
    }
    const QString zones = value(kZonesKey);
    if (zones != kAbsent) {
        // For example, "a, b,,c" gives a, b and c; an absent or empty value leaves the list empty,
        // which means every zone.
        for (const QString& z : zones.split(u',', Qt::SkipEmptyParts))
            s.zones << z.trimmed();
    }
    const QString who = value(kWhoKey);
    const QString from = value(kFromKey);
    // An absent key becomes an empty string rather than the sentinel, so it never shows in the
    // summary.
    s.who = who == kAbsent ? QString() : who;
    s.from = from == kAbsent ? QString() : from;
    return s;
}

} // namespace

AlarmState readAlarm(const QString& file, QString* error)
{
    return parseAlarm(file, error, false);
}

AlarmState readLastAlarm(const QString& file)
{
    return parseAlarm(file, nullptr, true);
}

bool writeAlarm(const QString& file, const AlarmState& state)
{
    // A stopped alarm keeps who stopped it and when, for whoever looks at the file.
    return ini::Batch(file)
        .write(kAlarmSection, kRunningKey, state.running ? QStringLiteral("1") : QStringLiteral("0"))
        .write(kAlarmSection, kSoundKey, state.sound > 0 ? QString::number(state.sound) : QString())
        .write(kAlarmSection, kZonesKey, state.zones.join(u','))
        .write(kAlarmSection, kSinceKey, state.since.isValid() ? formatMoment(state.since) : QString())
        .write(kAlarmSection, kUntilKey, state.until.isValid() ? formatMoment(state.until) : QString())
        .write(kAlarmSection, kWhoKey, state.who)
        .write(kAlarmSection, kFromKey, state.from)
        .commit();
}

int alarmSoundSetting(const QString& configFile)
{
    bool ok = false;
    // "  5 " gives 5; an empty, non-numeric, zero or negative value gives 0.
    const int n = ini::readString(configFile, kAlarmSection, kSoundKey, QString()).trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

bool setAlarmSoundSetting(const QString& configFile, int number)
{
    // A number of 0 or less writes an empty value, which alarmSoundSetting reads back as 0.
    return ini::Batch(configFile)
        .write(kAlarmSection, kSoundKey, number > 0 ? QString::number(number) : QString())
        .commit();
}

QString alarmSummary(const AlarmState& state, const QDateTime& now)
{
    if (!state.running)
        return QStringLiteral("no");
    QString text = QStringLiteral("since %1").arg(formatMoment(state.since));
    if (!state.who.isEmpty())
        text += QStringLiteral(" by ") + state.who;
    if (!state.from.isEmpty())
        text += QStringLiteral(" from ") + state.from;
    // "until" is used while the alarm still runs at `now`; once `now` reaches `until` the text
    // says "ended" instead.
    if (state.until.isValid())
        text += (state.runsAt(now) ? QStringLiteral(", until ") : QStringLiteral(", ended ")) +
                formatMoment(state.until);
    if (!state.zones.isEmpty())
        text += QStringLiteral(", zones ") + state.zones.join(u',');
    // An alarm marked running whose length has passed is wrapped as "no (since …, ended …)".
    if (state.runsAt(now))
        return text;
    return QStringLiteral("no (%1)").arg(text);
}

} // namespace lq::health
