/*
 * Reads and writes the pause's two keys in Config.ini and turns the pause into the status bar's
 * and the command line's words. parseMoment and formatMoment are a matching pair, so a stored
 * Until reads back as the same moment. Every text decides through PauseState::holdsAt.
 */
#include "health/core/Pause.h"

#include "storage/ini/IniStore.h"

#include <QRegularExpression>

namespace lq::health {

namespace {
const QString kPausedKey = QStringLiteral("Paused");
const QString kUntilKey = QStringLiteral("Until");
} // namespace

PauseState readPause(const QString& configFile)
{
    PauseState s;
    // Only "1" after trimming counts as paused; a missing key, "0" or any other text reads as not
    // paused.
    s.paused = ini::readString(configFile, kPauseSection, kPausedKey, QStringLiteral("0")).trimmed() == u"1";
    // An empty or malformed Until gives an invalid moment, which PauseState takes as until
    // resumed.
    s.until = parseMoment(ini::readString(configFile, kPauseSection, kUntilKey, QString()).trimmed());
    return s;
}

bool writePause(const QString& configFile, const PauseState& state)
{
    // Until is cleared whenever not paused, so a resume leaves no stale moment in the file.
    return ini::Batch(configFile)
        .write(kPauseSection, kPausedKey, state.paused ? QStringLiteral("1") : QStringLiteral("0"))
        .write(kPauseSection, kUntilKey, state.paused && state.until.isValid() ? formatMoment(state.until) : QString())
        .commit();
}

QDateTime parseMoment(const QString& text)
{
    // Month, day and hour may have one digit, minutes and seconds need two: "2024-5-6 8:00:00"
    // parses.
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2}) (\\d{1,2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern lets through values like month 13 or hour 25; QDate and QTime reject them here.
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

QString formatMoment(const QDateTime& t)
{
    // "H" leaves the hour unpadded, e.g. 8 o'clock gives "2024-05-06 8:00:00", which parseMoment
    // reads back.
    return t.toString(QStringLiteral("yyyy-MM-dd H:mm:ss"));
}

QString pauseStatusText(const PauseState& state, const QDateTime& now)
{
    if (!state.holdsAt(now))
        return {};
    if (!state.until.isValid())
        return QStringLiteral("已暂停响铃");
    return QStringLiteral("已暂停至 ") + formatMoment(state.until);
}

QString pauseSummary(const PauseState& state, const QDateTime& now)
{
    if (!state.paused)
        return QStringLiteral("no");
    if (!state.until.isValid())
        return QStringLiteral("until resumed");
    // A pause still set in the file whose Until has passed says it ended, rather than a plain
    // "no".
    if (!state.holdsAt(now))
        return QStringLiteral("no (ended %1)").arg(formatMoment(state.until));
    return QStringLiteral("until ") + formatMoment(state.until);
}

} // namespace lq::health
