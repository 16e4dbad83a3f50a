/*
 * Formats a Record as one tab-separated journal line, parses such a line back, and sorts records
 * into faults, test rings and ringer lines. formatLine passes each text field through clean(), so
 * tabs and line breaks never split a field and an empty field is written as "-"; parseLine undoes
 * the "-" with field(). Times go out as ISO 8601 with milliseconds and offset and come back in
 * local time.
 */
#include "journal/core/JournalRecord.h"

namespace lq::journal {

namespace {

const QString kEmpty = QStringLiteral("-");
// Tracks are joined with this; a path holding it still reads back as written, only split.
const QString kTrackSeparator = QStringLiteral(" | ");

// A field never holds the line's own separators, whatever a path or an error text contains.
QString clean(QString text)
{
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    // An empty text becomes "-" so the line always keeps its full count of fields.
    return text.isEmpty() ? kEmpty : text;
}

QString field(const QString& text)
{
    return text == kEmpty ? QString() : text;
}

} // namespace

bool Record::isFault(std::optional<qint64> lateLimitMs) const
{
    // A test ring that failed is no failed bell, but the entry it tried will fail the same way.
    if (event == event::kFailed || event == event::kTestFailed || event == event::kShutdownFailed ||
        event == event::kMissed || event == event::kGap)
        return true;
    // A start counts only when both a limit and a lateness are known; with limit 500, lateMs 800
    // is a fault and 500 is not.
    return event == event::kStart && lateLimitMs && lateMs && *lateMs > *lateLimitMs;
}

bool Record::isTestRing() const
{
    return event == event::kTestStart || event == event::kTestEnd || event == event::kTestFailed ||
           (event == event::kFailed && note.startsWith(QStringLiteral("test: ")));
}

bool Record::isRingersLine() const
{
    static const QStringList ringers = {event::kProgramStart,
                                        event::kProgramEnd,
                                        event::kStart,
                                        event::kSilent,
                                        event::kFailed,
                                        event::kCutOff,
                                        event::kMissed,
                                        event::kEnd,
                                        event::kShutdownArmed,
                                        event::kShutdownDisarmed,
                                        event::kShutdownCountdown,
                                        event::kShutdownRun,
                                        event::kShutdownFailed,
                                        event::kDay};
    // isTestRing() removes `failed` lines noted "test: ", which the list would otherwise accept.
    return ringers.contains(event) && !isTestRing();
}

QString isoTime(const QDateTime& t)
{
    // Offset in seconds; e.g. -19800 gives 330 minutes, written "-05:30".
    const int offset = t.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QChar(u'0'))
               .arg(minutes % 60, 2, 10, QChar(u'0'));
}

QDateTime parseIsoTime(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Read back in local time, so a day filter compares local calendar days.
    return t.isValid() ? t.toLocalTime() : t;
}

QString formatLine(const Record& r)
{
    QStringList tracks;
    for (const QString& t : r.tracks)
        tracks << clean(t);
    QStringList fields{isoTime(r.when),
                       clean(r.event),
                       clean(r.key),
                       r.lateMs ? QString::number(*r.lateMs) : kEmpty,
                       clean(tracks.join(kTrackSeparator)),
                       clean(r.note)};
    if (!r.timetable.isEmpty())
        fields << clean(r.timetable);
    return fields.join(u'\t');
}

std::optional<Record> parseLine(const QString& line)
{
    const QStringList f = line.split(u'\t');
    // clean() keeps tabs out of fields, so a written line has six or seven; any other count is a
    // torn or foreign line.
    if (f.size() != 6 && f.size() != 7)
        return std::nullopt;
    Record r;
    r.when = parseIsoTime(f[0]);
    // The time must parse and the event must be non-empty.
    if (!r.when.isValid() || f[1].isEmpty())
        return std::nullopt;
    r.event = f[1];
    r.key = field(f[2]);
    if (f[3] != kEmpty) {
        bool ok = false;
        // A late field that is not a whole number rejects the whole line rather than leaving
        // lateness unknown.
        const qint64 late = f[3].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        r.lateMs = late;
    }
    if (f[4] != kEmpty)
        r.tracks = f[4].split(kTrackSeparator);
    r.note = field(f[5]);
    if (f.size() == 7)
        r.timetable = field(f[6]);
    return r;
}

QString journalPath(const ProgramFolder& folder)
{
    // The file name is appended to folder.path() with no separator added here.
    return folder.path() + QStringLiteral("RingJournal.log");
}

} // namespace lq::journal
