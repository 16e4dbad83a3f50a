#include "system/core/ShutdownScheduler.h"

#include "platform/core/Clock.h"
#include "storage/ini/IniStore.h"
#include "system/core/CommandRunner.h"

#include <QRegularExpression>

namespace lq {

namespace {
const QString kSection = QStringLiteral("base");
const QString kShutdown = QStringLiteral("Shotdown");
const QString kTime = QStringLiteral("ShotdownTime");
const QString kHint = QStringLiteral("ShotdownHint");
const QString kLead = QStringLiteral("GuanjiHintFengzhong");
const QString kOn = QStringLiteral("1");
const QString kOff = QStringLiteral("0");

QTime toSecond(const QTime& t)
{
    return QTime(t.hour(), t.minute(), t.second());
}

QDateTime toSecond(const QDateTime& t)
{
    return QDateTime(t.date(), toSecond(t.time()));
}
} // namespace

ShutdownCommand ShutdownCommand::forThisPlatform()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("shutdown.exe"),
            {QStringLiteral("-f"), QStringLiteral("-s"), QStringLiteral("-t"), QStringLiteral("0")}};
#else
    return {QStringLiteral("systemctl"), {QStringLiteral("poweroff")}};
#endif
}

ShutdownScheduler::ShutdownScheduler(Clock& clock, CommandRunner& runner, ProgramFolder folder,
                                     QObject* parent)
    : QObject(parent), m_clock(clock), m_runner(runner), m_folder(std::move(folder)),
      m_at(designedDate(), QTime(0, 0))
{
    m_timer.setInterval(kTickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ShutdownScheduler::tick);
}

ShutdownScheduler::Settings ShutdownScheduler::readSettings() const
{
    const QString file = m_folder.config();
    Settings s;
    s.storedTimeText = ini::readString(file, kSection, kTime, QStringLiteral("00:00:00"));
    const auto time = parseTime(s.storedTimeText);
    s.storedTimeValid = time.has_value();
    // An unreadable stored time is only flagged here; the caller refuses to arm it (arming the
    // default would power off at a time nobody chose), so `time` holds the default merely to
    // leave nothing undefined.
    s.time = time.value_or(QTime(0, 0));
    s.leadText = ini::readString(file, kSection, kLead, QStringLiteral("1"));
    s.shutdownOn = ini::readString(file, kSection, kShutdown, kOn) == kOn;
    s.hintOn = ini::readString(file, kSection, kHint, kOn) == kOn;
    return s;
}

void ShutdownScheduler::setShutdownTime(const QTime& time)
{
    setShutdownAt(QDateTime(m_at.date(), time));
}

void ShutdownScheduler::setShutdownAt(const QDateTime& at)
{
    QDateTime next = toSecond(at);
    if (m_armed && next.time() != m_at.time()) {
        // A new time while armed (the settings were loaded again after another program changed
        // them) arms as switching on does: a moment already past today waits for tomorrow. Kept
        // from the old arming, a moment less than a minute past would power off at once.
        const QDateTime now = m_clock.now();
        next = QDateTime(now.time() > next.time() ? now.date().addDays(1) : now.date(), next.time());
        m_armedSince = toSecond(now);
    }
    if (next == m_at)
        return;
    m_at = next;
    emit shutdownAtChanged(m_at);
}

bool ShutdownScheduler::setArmed(bool on, Origin origin)
{
    const QDateTime now = m_clock.now();
    // The countdown needs the next occurrence of the time; an equal time of day is today's.
    setShutdownAt(QDateTime(now.time() > m_at.time() ? now.date().addDays(1) : now.date(), m_at.time()));
    // Everything this switch stores is one write, made before anything changes here: when
    // the file refuses it, shutdown stays as the file says.
    QList<std::pair<QString, QString>> changes;
    if (on) {
        changes = {{kShutdown, kOn}};
        // A stored time the reader understands as this one ("8:30:00", "上午 8:30:00") is left
        // as it is: rewriting it changes nothing but can fail on a file that cannot be written.
        if (parseTime(ini::readString(m_folder.config(), kSection, kTime, QString())) != m_at.time())
            changes.append({kTime, formatTime(m_at.time())});
    } else {
        changes = {{kShutdown, kOff}};
        if (m_hintOn)
            changes.prepend({kHint, kOff});
    }
    const bool stored = store(changes);
    if (!stored && origin == Origin::Choice)
        return false;
    if (on) {
        m_armedSince = toSecond(now);
    } else if (m_hintOn) {
        applyHint(false);
    }
    m_armed = on;
    if (on)
        m_timer.start();
    else
        m_timer.stop();
    return stored;
}

bool ShutdownScheduler::setHintOn(bool on, Origin origin)
{
    const bool stored = store(on ? QList<std::pair<QString, QString>>{{kHint, kOn}, {kLead, m_leadText}}
                                 : QList<std::pair<QString, QString>>{{kHint, kOff}});
    if (!stored && origin == Origin::Choice)
        return false;
    applyHint(on);
    return stored;
}

void ShutdownScheduler::applyHint(bool on)
{
    m_hintOn = on;
    if (on) {
        if ((m_leadText.isEmpty() || m_leadText == kOff) && !m_countdown)
            openCountdown();
    } else if (m_countdown) {
        m_countdown = false;
        emit countdownDestroyed();
    }
}

void ShutdownScheduler::tick()
{
    if (!m_armed)
        return;
    const QDateTime now = m_clock.now();
    if (m_hintOn) {
        const QDateTime threshold = m_at.addSecs(-60 * leadMinutes(m_leadText));
        if (now >= threshold && !m_countdown)
            openCountdown();
    }

    // The last time the shutdown second began, at or before now. Only the time of day counts.
    QDateTime second(now.date(), m_at.time());
    if (!second.isValid()) // a time of day skipped by a clock change
        return;
    if (second > now)
        second = second.addDays(-1);
    // Served when this tick is less than a minute late, once, and only when shutdown was
    // already on in that second: a program started after it does not shut down on arrival.
    if (second.msecsTo(now) >= kMaxLateMs || second == m_lastServed || !m_armedSince.isValid() ||
        second < m_armedSince)
        return;
    m_lastServed = second;
    const ShutdownCommand command = ShutdownCommand::forThisPlatform();
    // Whether the system really goes down is not ours to wait for; the program ends either way.
    m_runner.startDetached(command.program, command.args);
    emit quitRequested();
}

void ShutdownScheduler::openCountdown()
{
    m_countdown = true;
    emit countdownOpened(m_at);
}

bool ShutdownScheduler::store(const QList<std::pair<QString, QString>>& changes)
{
    // Only what differs from the file is written: loading the settings ticks the boxes, which
    // stores them again, and that must not fail (or touch the file) when nothing changes.
    static const QString kAbsent = QStringLiteral("\x01<absent>");
    const QString file = m_folder.config();
    ini::Batch batch(file);
    QStringList keys;
    for (const auto& [key, value] : changes) {
        if (ini::readString(file, kSection, key, kAbsent) != value) {
            batch.write(kSection, key, value);
            keys << key;
        }
    }
    if (batch.isEmpty() || batch.commit())
        return true;
    m_refusedKeys = keys;
    return false;
}

qint64 ShutdownScheduler::leadMinutes(const QString& text)
{
    // The text names minutes before the shutdown: only a plain count is one.
    bool ok = false;
    const qint64 minutes = (QStringLiteral("-") + text).toLongLong(&ok);
    if (!ok)
        return 0;
    // Any lead beyond a thousand years opens the window at once all the same; the cap keeps
    // the date arithmetic inside its range.
    constexpr qint64 kMaxMinutes = 1000LL * 366 * 24 * 60;
    return minutes < -kMaxMinutes ? kMaxMinutes : -minutes;
}

QString ShutdownScheduler::formatTime(const QTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

std::optional<QTime> ShutdownScheduler::parseTime(const QString& text)
{
    // The forms a stored time of day may take in Config.ini: 24-hour with or without a leading
    // zero, and 12-hour with the day-half marker before (上午/下午, as Chinese settings write it)
    // or after (AM/PM). Seconds may be left out.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(?:(上午|下午|AM|PM)\\s*)?(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*(上午|下午|AM|PM)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString before = m.captured(1).toUpper();
    const QString after = m.captured(5).toUpper();
    if (!before.isEmpty() && !after.isEmpty())
        return std::nullopt;
    const QString half = before.isEmpty() ? after : before;
    int hour = m.captured(2).toInt();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        const bool afternoon = half == u"PM" || half == u"下午";
        hour = hour % 12 + (afternoon ? 12 : 0);
    }
    const QTime t(hour, m.captured(3).toInt(), m.captured(4).isEmpty() ? 0 : m.captured(4).toInt());
    if (!t.isValid())
        return std::nullopt;
    return t;
}

} // namespace lq
