/*
 * Turns a StatusInput into a verdict in the plug-in convention and into metrics text.
 * evaluateStatus goes through the subjects in a fixed order, adding a line for each and, through
 * raise(), reasons that may lift the overall level. The verdict line, built from the final level
 * and all the reasons, is placed before the subject lines. metricsText writes the same input as
 * gauges, leaves out values nobody knows, and takes its level from the report evaluateStatus
 * returned.
 */
#include "health/core/Status.h"

#include <cmath>

namespace lq::health {

// Unknown breaks out of the switch to share the fallback return, so any value outside the four
// also reads UNKNOWN.
QString levelName(Level level)
{
    switch (level) {
    case Level::Ok:
        return QStringLiteral("OK");
    case Level::Warning:
        return QStringLiteral("WARNING");
    case Level::Critical:
        return QStringLiteral("CRITICAL");
    case Level::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

// Only records dated today count. The last start in list order wins, and a start without a
// lateness never counts as late. Example: lateMs 1500 counts, exactly 1000 does not.
BellDay bellDay(const QList<journal::Record>& records, const QDate& today)
{
    BellDay day;
    for (const journal::Record& r : records) {
        if (r.when.date() != today)
            continue;
        if (r.event == journal::event::kStart) {
            day.lastStart = r;
            if (r.lateMs && *r.lateMs > kLateBellMs)
                ++day.late;
        } else if (r.event == journal::event::kFailed && !r.isTestRing()) {
            ++day.failed;
        }
    }
    return day;
}

namespace {

QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void raise(StatusReport& r, Level level, const QString& reason)
{
    // UNKNOWN is said only when nothing worse is known.
    const auto rank = [](Level l) { return l == Level::Unknown ? 1 : l == Level::Ok ? 0 : int(l) + 1; };
    // Ranks OK 0, UNKNOWN 1, WARNING 2, CRITICAL 3. So UNKNOWN followed by WARNING ends at
    // WARNING, and CRITICAL is never lowered; every reason is kept whatever its rank.
    if (rank(level) > rank(r.level))
        r.level = level;
    r.reasons << reason;
}

} // namespace

StatusReport evaluateStatus(const StatusInput& in)
{
    StatusReport r;
    // Starts at OK, not the struct's default of UNKNOWN, so a report with no raise says OK.
    r.level = Level::Ok;
    QStringList lines;

    if (!in.ringer) {
        raise(r, Level::Unknown, QStringLiteral("ringer state unknown"));
        lines << QStringLiteral("ringer: unknown");
    } else if (!in.ringer->running) {
        raise(r, Level::Critical, QStringLiteral("no ringer running"));
        lines << QStringLiteral("ringer: not running");
    } else {
        // The holder is shown in parentheses only when known, e.g. "ringer: running, pid 812
        // (lingquan)".
        lines << QStringLiteral("ringer: running, pid %1%2")
                     .arg(in.ringer->pid)
                     .arg(in.ringer->holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(in.ringer->holder));
    }

    lines << (in.nextBell ? QStringLiteral("next bell: %1 %2").arg(stamp(*in.nextBell), in.nextKey)
                          : QStringLiteral("next bell: none"));
    if (!in.timetableToday.isEmpty())
        lines << QStringLiteral("timetable today: %1").arg(in.timetableToday);
    if (!in.missingTimetable.isEmpty())
        raise(r, Level::Warning, QStringLiteral("no timetable %1").arg(in.missingTimetable));

    // An unreadable journal raises UNKNOWN, and its failure and lateness checks are skipped rather
    // than taken as zero.
    if (!in.today) {
        raise(r, Level::Unknown, QStringLiteral("journal unreadable"));
        lines << QStringLiteral("last bell: unknown") << QStringLiteral("failures today: unknown");
    } else {
        const BellDay& d = *in.today;
        if (d.lastStart) {
            lines << QStringLiteral("last bell: %1 %2, %3")
                         .arg(stamp(d.lastStart->when), d.lastStart->key,
                              d.lastStart->lateMs ? QStringLiteral("%1 ms late").arg(*d.lastStart->lateMs)
                                                  : QStringLiteral("lateness unknown"));
        } else {
            lines << QStringLiteral("last bell: none today");
        }
        lines << QStringLiteral("failures today: %1 failed, %2 late").arg(d.failed).arg(d.late);
        if (d.failed > 0)
            raise(r, Level::Critical, QStringLiteral("%1 failed bell(s) today").arg(d.failed));
        if (d.late > 0)
            raise(r, Level::Warning, QStringLiteral("%1 late bell(s) today").arg(d.late));
    }

    lines << QStringLiteral("clock: ") + clockSummary(in.clock);
    const std::optional<double> off = in.clock.offsetOrError();
    // Compared with false so that an unknown sync state raises nothing. Only a synchronised or
    // unknown clock then has its offset, or the kernel's error estimate, held against
    // kOffsetWarnSeconds.
    if (in.clock.synchronised() == false)
        raise(r, Level::Warning, QStringLiteral("clock unsynchronised"));
    else if (off && std::abs(*off) > kOffsetWarnSeconds)
        raise(r, Level::Warning, QStringLiteral("clock off by %1 s").arg(*off, 0, 'f', 3));

    if (!in.sound) {
        lines << QStringLiteral("sound: unknown");
    } else {
        lines << QStringLiteral("sound: ") + soundSummary(*in.sound, in.chosenSink);
        // With no server or no sinks, all sound problems become one CRITICAL reason; otherwise the
        // same list, when it is not empty, is one WARNING.
        if (soundCritical(*in.sound)) {
            raise(r, Level::Critical, soundProblems(*in.sound, in.chosenSink).join(QStringLiteral(", ")));
        } else {
            const QStringList problems = soundProblems(*in.sound, in.chosenSink);
            if (!problems.isEmpty())
                raise(r, Level::Warning, problems.join(QStringLiteral(", ")));
        }
    }

    // Without a sound reading, zone sinks are shown as unknown and raise nothing.
    if (!in.zoneSinks.isEmpty()) {
        lines << QStringLiteral("zone outputs: ") +
                     (in.sound ? zoneSinkSummary(*in.sound, in.zoneSinks) : QStringLiteral("unknown"));
        // Each one gone on its own: the bell still rings in the zone's other outputs.
        if (in.sound) {
            for (const QString& problem : zoneSinkProblems(*in.sound, in.zoneSinks))
                raise(r, Level::Warning, problem);
        }
    }

    // Each Snapcast output adds its own line and at most one WARNING that joins its problems.
    for (const SnapcastState& snap : in.snapcast) {
        lines << QStringLiteral("snapcast: ") + snapcastSummary(snap);
        const QStringList problems = snapcastProblems(snap);
        if (!problems.isEmpty())
            raise(r, Level::Warning, problems.join(QStringLiteral(", ")));
    }

    lines << QStringLiteral("paused: ") + pauseSummary(in.pause, in.now);
    // Whoever looks should learn first that the bells are silent because an alarm rings.
    lines << QStringLiteral("alarm: ") + alarmSummary(in.alarm, in.now);
    if (in.alarm.runsAt(in.now))
        raise(r, Level::Critical, QStringLiteral("alarm ringing since %1").arg(formatMoment(in.alarm.since)));
    if (!in.alarmError.isEmpty()) {
        raise(r, Level::Warning, QStringLiteral("alarm file unreadable"));
        lines << QStringLiteral("alarm file: ") + in.alarmError;
    }

    // Built last so it carries the final level, and placed first, e.g. "LINGQUAN WARNING - muted;
    // 1 late bell(s) today".
    r.lines << QStringLiteral("LINGQUAN %1 - %2")
                   .arg(levelName(r.level), r.reasons.isEmpty() ? QStringLiteral("bells ready") : r.reasons.join(QStringLiteral("; ")));
    r.lines << lines;
    return r;
}

namespace {

class Exposition
{
public:
    void gauge(const char* name, const char* help, std::optional<double> value)
    {
        // A value nobody knows is left out, not written as 0: a scrape then shows the gap.
        if (!value)
            return;
        // Each gauge gets its own HELP and TYPE lines, followed by one sample.
        m_text += QStringLiteral("# HELP lingquan_%1 %2\n# TYPE lingquan_%1 gauge\nlingquan_%1 %3\n")
                      .arg(QLatin1String(name), QLatin1String(help), number(*value));
    }
    // One gauge with a value per output, told apart by an "output" label.
    void perOutput(const char* name, const char* help, const QList<std::pair<QString, double>>& values)
    {
        if (values.isEmpty())
            return;
        m_text += QStringLiteral("# HELP lingquan_%1 %2\n# TYPE lingquan_%1 gauge\n")
                      .arg(QLatin1String(name), QLatin1String(help));
        for (const auto& [output, value] : values) {
            QString label = output;
            // The backslash is replaced first, so the escapes added for quotes and line breaks are
            // not escaped again.
            label.replace(u'\\', QStringLiteral("\\\\"))
                .replace(u'"', QStringLiteral("\\\""))
                .replace(u'\n', QStringLiteral("\\n"));
            m_text += QStringLiteral("lingquan_%1{output=\"%2\"} %3\n")
                          .arg(QLatin1String(name), label, number(value));
        }
    }
    QString text() const { return m_text; }

private:
    static QString number(double v)
    {
        // Whole numbers below 1e15 are written without a decimal point (3.0 as "3"); others, such
        // as 0.25, with up to 12 significant digits.
        if (v == std::floor(v) && std::abs(v) < 1e15)
            return QString::number(qint64(v));
        return QString::number(v, 'g', 12);
    }
    QString m_text;
};

// An unknown bool becomes an absent gauge rather than 0.
std::optional<double> flag(std::optional<bool> b)
{
    if (!b)
        return std::nullopt;
    return *b ? 1.0 : 0.0;
}

} // namespace

QString metricsText(const StatusInput& in, const StatusReport& report)
{
    Exposition e;
    // The gauge is the enum's value, so UNKNOWN is 3 here and stands above CRITICAL, unlike in
    // raise().
    e.gauge("status", "Overall state: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.", double(int(report.level)));
    e.gauge("ringer_running", "Whether a ringer holds the single-instance lock (1) or not (0).",
            in.ringer ? flag(in.ringer->running) : std::nullopt);
    e.gauge("next_bell_timestamp_seconds", "The next bell as a Unix time.",
            in.nextBell ? std::optional<double>(double(in.nextBell->toSecsSinceEpoch())) : std::nullopt);
    // Without a readable journal all four bell gauges are left out; with one, the counts are
    // written even when they are zero.
    if (in.today) {
        e.gauge("last_bell_timestamp_seconds", "Today's last bell as a Unix time.",
                in.today->lastStart ? std::optional<double>(double(in.today->lastStart->when.toSecsSinceEpoch()))
                                    : std::nullopt);
        e.gauge("last_bell_late_seconds", "How late today's last bell was heard after its second.",
                in.today->lastStart && in.today->lastStart->lateMs
                    ? std::optional<double>(double(*in.today->lastStart->lateMs) / 1000.0)
                    : std::nullopt);
        e.gauge("late_bells_today", "Bells heard over a second late today.", double(in.today->late));
        e.gauge("failed_bells_today", "Bells that failed today.", double(in.today->failed));
    }
    e.gauge("clock_synchronised", "Whether the system clock is synchronised (1) or not (0).",
            flag(in.clock.synchronised()));
    e.gauge("clock_offset_seconds", "The clock's offset against the time server, else the kernel's error estimate.",
            in.clock.offsetOrError());
    // Muted and volume follow the same fallback from the chosen sink to the default as the status
    // line; with no output, both are left out.
    if (in.sound) {
        e.gauge("sound_server_up", "Whether the sound server answered (1) or not (0).", flag(in.sound->server));
        const SinkInfo* out = in.sound->outputFor(in.chosenSink);
        e.gauge("output_muted", "Whether the output the bells go to is muted (1) or not (0).",
                out ? flag(out->muted) : std::nullopt);
        e.gauge("output_volume_ratio", "The volume of the output the bells go to, 1 = its normal level.",
                out ? std::optional<double>(out->volumePercent / 100.0) : std::nullopt);
    }
    // Whether a zone's sink is there is known only from a sound server that answered.
    if (in.sound && in.sound->server) {
        QList<std::pair<QString, double>> present;
        for (const ZoneSink& s : in.zoneSinks)
            present << std::pair{s.sink, in.sound->sink(s.sink) ? 1.0 : 0.0};
        e.perOutput("zone_output_present",
                    "Whether the sound server lists a sink a zone rings in (1) or not (0).", present);
    }
    QList<std::pair<QString, double>> up;
    QList<std::pair<QString, double>> connected;
    // Every Snapcast output gets an up sample, so a server that is down shows as 0 rather than
    // vanishing.
    for (const SnapcastState& snap : in.snapcast) {
        up << std::pair{snap.output, snap.server ? 1.0 : 0.0};
        // Unknown while the server does not answer: left out, not 0.
        if (snap.server && snap.stream)
            connected << std::pair{snap.output, double(snap.connected.size())};
    }
    e.perOutput("snapcast_server_up", "Whether the Snapcast server of an output answered (1) or not (0).",
                up);
    e.perOutput("snapcast_clients_connected", "The players connected to a Snapcast output's stream.",
                connected);
    // Both are judged at in.now, the moment the status lines used.
    e.gauge("paused", "Whether the bells are paused now (1) or not (0).", flag(in.pause.holdsAt(in.now)));
    e.gauge("alarm", "Whether the alarm rings now (1) or not (0).", flag(in.alarm.runsAt(in.now)));
    return e.text();
}

} // namespace lq::health
