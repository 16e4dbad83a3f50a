/*
 * Reads and writes the calendar's INI file. `load` walks the Periods, Days and Imported sections
 * and the FollowMakeup setting, splits each value with `fields` and the parse helpers, keeps what
 * reads, and reports every line that does not as a CalendarProblem. Problem line numbers come from
 * a LineFinder that is built only on the first problem, and only when a list was passed, so a
 * clean load never rereads the file as text. Every change runs through `locked`, which holds the
 * file's write lock for the whole read-and-write; changes to several keys are staged in one
 * ini::Batch and committed once.
 */
#include "calendar/core/CalendarFile.h"

#include "calendar/core/CalendarText.h"
#include "storage/files/WriteLock.h"
#include "storage/ini/Codec.h"
#include "storage/ini/IniStore.h"

#include <QDir>
#include <QFile>

namespace lq::calendar {

namespace {

const QString kPeriods = QStringLiteral("Periods");
const QString kDays = QStringLiteral("Days");
const QString kImported = QStringLiteral("Imported");
const QString kSettings = QStringLiteral("Calendar");
const QString kFollowMakeup = QStringLiteral("FollowMakeup");

// The line of `key` in `section` of the file's text, for messages; 0 when not found.
class LineFinder
{
public:
    // If the file cannot be opened, the line list stays empty, every lookup answers 0, and
    // message() then shows no line.
    explicit LineFinder(const QString& path)
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            m_lines = codec::fromLocal8(f.readAll()).split(u'\n');
    }
    int lineOf(const QString& section, const QString& key) const
    {
        bool inside = false;
        for (int i = 0; i < m_lines.size(); ++i) {
            const QString t = m_lines.at(i).trimmed();
            if (t.startsWith(u'[')) {
                inside = t.mid(1, t.indexOf(u']') - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
                continue;
            }
            if (inside && t.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return i + 1;
        }
        return 0;
    }

private:
    QStringList m_lines;
};

// Always returns exactly `count` fields, each trimmed and then unescaped; fields("timetable,3", 4)
// gives {"timetable", "3", "", ""}.
QStringList fields(const QString& value, int count)
{
    QStringList parts = value.split(u',');
    // The last field takes the rest, so a hand-written comma in it is kept.
    while (parts.size() > count)
        parts[count - 1] += u',' + parts.takeAt(count);
    // Missing trailing fields are padded with empty strings, so callers can use at() on any index
    // below `count`.
    while (parts.size() < count)
        parts << QString();
    // Unescaping comes after the split, so a %2C inside a label turns into a comma only once the
    // value is already split.
    for (QString& p : parts)
        p = unescapeField(p.trimmed());
    return parts;
}

// Reads a [Days] value KIND,WEEKDAY,TIMETABLE,LABEL. The label is kept for every kind, and "off"
// returns before the weekday is looked at, so an off day's other fields are ignored. On failure it
// sets `why` and returns nullopt.
std::optional<DaySetting> parseDay(const QString& value, QString& why)
{
    const QStringList f = fields(value, 4);
    DaySetting s;
    s.label = f.at(3);
    if (f.at(0) == u"off") {
        s.kind = DaySetting::Kind::Off;
        return s;
    }
    // An empty weekday field becomes 0, and the day keeps its own weekday. A field with text must
    // parse as a weekday, or the line is refused.
    const std::optional<int> weekday = f.at(1).isEmpty() ? std::optional<int>(0) : parseWeekday(f.at(1));
    if (!weekday) {
        why = QStringLiteral("not a weekday: %1").arg(f.at(1));
        return std::nullopt;
    }
    s.weekday = *weekday;
    if (f.at(0) == u"workday") {
        // Only a working day must name a weekday: "workday,,," is refused, while
        // "timetable,,Name," is accepted with weekday 0.
        if (s.weekday == 0) {
            why = QStringLiteral("a working day names no weekday");
            return std::nullopt;
        }
        s.kind = DaySetting::Kind::Workday;
        return s;
    }
    if (f.at(0) == u"timetable") {
        if (f.at(2).isEmpty()) {
            why = QStringLiteral("names no timetable");
            return std::nullopt;
        }
        s.kind = DaySetting::Kind::Timetable;
        s.timetable = f.at(2);
        return s;
    }
    // Kind words are compared case-sensitively, so "Off" lands here.
    why = QStringLiteral("not off, workday or timetable: %1").arg(f.at(0));
    return std::nullopt;
}

// Reads "off,NAME" or "on,NAME,WEEKDAY". Only an "on" (make-up) day needs a weekday; for "off" the
// padded third field is ignored.
std::optional<ImportedDay> parseImported(const QString& value, QString& why)
{
    const QStringList f = fields(value, 3);
    ImportedDay d;
    if (f.at(0) != u"off" && f.at(0) != u"on") {
        why = QStringLiteral("not off or on: %1").arg(f.at(0));
        return std::nullopt;
    }
    d.off = f.at(0) == u"off";
    d.name = f.at(1);
    if (!d.off) {
        const std::optional<int> weekday = parseWeekday(f.at(2));
        if (!weekday) {
            why = QStringLiteral("a make-up day names no weekday: %1").arg(f.at(2));
            return std::nullopt;
        }
        d.weekday = *weekday;
    }
    return d;
}

} // namespace

// A line of 0 drops the "line N" part and gives "FILE: TEXT".
QString CalendarProblem::message() const
{
    const QString where = QDir::toNativeSeparators(file);
    return line > 0 ? QStringLiteral("%1: line %2: %3").arg(where).arg(line).arg(text)
                    : QStringLiteral("%1: %2").arg(where, text);
}

CalendarFile::CalendarFile(QString path) : m_path(std::move(path)) {}

QString CalendarFile::periodsSection() { return kPeriods; }
QString CalendarFile::daysSection() { return kDays; }
QString CalendarFile::importedSection() { return kImported; }
QString CalendarFile::settingsSection() { return kSettings; }

// Begin and end are written as given, without escaping. The timetable and label are escaped, so
// commas in them survive `fields` on reading.
QString CalendarFile::periodValue(const CalendarPeriod& p)
{
    return QStringList{p.begin, p.end, escapeField(p.timetable), escapeField(p.label)}.join(u',');
}

// Writes the four fields parseDay expects. Weekday 0 becomes an empty field, which parseDay reads
// back as 0. An off day writes an empty weekday and timetable, so those are dropped on a round
// trip.
QString CalendarFile::dayValue(const DaySetting& s)
{
    const QString weekday = s.weekday > 0 ? QString::number(s.weekday) : QString();
    switch (s.kind) {
    case DaySetting::Kind::Off:
        return QStringList{QStringLiteral("off"), QString(), QString(), escapeField(s.label)}.join(u',');
    case DaySetting::Kind::Workday:
        return QStringList{QStringLiteral("workday"), weekday, QString(), escapeField(s.label)}.join(u',');
    // Timetable falls through to the shared return below.
    case DaySetting::Kind::Timetable:
        break;
    }
    return QStringList{QStringLiteral("timetable"), weekday, escapeField(s.timetable), escapeField(s.label)}.join(
        u',');
}

// An off day writes no weekday field; parseImported pads it on reading.
QString CalendarFile::importedValue(const ImportedDay& d)
{
    if (d.off)
        return QStringLiteral("off,") + escapeField(d.name);
    return QStringLiteral("on,") + escapeField(d.name) + u',' + QString::number(d.weekday);
}

// A bad line is reported and skipped, and the rest still loads. Periods keep their listed order,
// which resolve relies on when the last listed covering period wins.
SchoolCalendar CalendarFile::load(QList<CalendarProblem>* problems) const
{
    SchoolCalendar cal;
    std::optional<LineFinder> finder;
    // Does nothing when `problems` is null. Otherwise it builds the LineFinder on first use and
    // reuses it for later problems.
    auto problem = [&](const QString& section, const QString& key, const QString& text) {
        if (!problems)
            return;
        if (!finder)
            finder.emplace(m_path);
        problems->append({m_path, finder->lineOf(section, key), text});
    };

    const NameValueList periods = ini::readSectionValues(m_path, kPeriods);
    for (int i = 0; i < periods.count(); ++i) {
        const QStringList f = fields(periods.valueAt(i), 4);
        QString why;
        const std::optional<CalendarPeriod> p = CalendarPeriod::make(f.at(0), f.at(1), f.at(2), f.at(3), &why);
        if (p)
            cal.periods << *p;
        else
            problem(kPeriods, periods.nameAt(i), why);
    }
    const NameValueList days = ini::readSectionValues(m_path, kDays);
    for (int i = 0; i < days.count(); ++i) {
        const std::optional<QDate> date = parseDate(days.nameAt(i));
        QString why;
        // parseDay runs only for a valid date, so `why` holds its text only when the date itself
        // read.
        const std::optional<DaySetting> s = date ? parseDay(days.valueAt(i), why) : std::nullopt;
        if (!date)
            problem(kDays, days.nameAt(i), QStringLiteral("not a date that exists: %1").arg(days.nameAt(i)));
        else if (!s)
            problem(kDays, days.nameAt(i), why);
        else
            cal.days.insert(*date, *s);
    }
    const NameValueList imported = ini::readSectionValues(m_path, kImported);
    for (int i = 0; i < imported.count(); ++i) {
        const std::optional<QDate> date = parseDate(imported.nameAt(i));
        QString why;
        const std::optional<ImportedDay> d = date ? parseImported(imported.valueAt(i), why) : std::nullopt;
        if (!date)
            problem(kImported, imported.nameAt(i),
                    QStringLiteral("not a date that exists: %1").arg(imported.nameAt(i)));
        else if (!d)
            problem(kImported, imported.nameAt(i), why);
        else
            cal.imported.insert(*date, *d);
    }
    // A missing key reads as "1", so make-up days are followed unless the file says 0.
    const QString follow = ini::readString(m_path, kSettings, kFollowMakeup, QStringLiteral("1")).trimmed();
    if (follow != u"0" && follow != u"1")
        problem(kSettings, kFollowMakeup, QStringLiteral("%1 is 1 or 0, not %2").arg(kFollowMakeup, follow));
    // Any value except "0" counts as on, including an invalid one reported just above.
    cal.followMakeup = follow != u"0";
    return cal;
}

// Clears the last error, takes the write lock and runs `change` while holding it; the lock is
// released when `lock` leaves scope. If the lock is not held, `change` never runs. When `change`
// fails without setting m_error itself, as removePeriod does for a bad number, the store's last
// write error is used.
bool CalendarFile::locked(const std::function<bool()>& change)
{
    m_error.clear();
    const storage::WriteLock lock(m_path);
    if (!lock.isHeld()) {
        m_error = lock.error();
        return false;
    }
    if (change())
        return true;
    if (m_error.isEmpty())
        m_error = ini::lastWriteError();
    return false;
}

// Keys that are not numbers read as 0 through toInt and never raise `next`. With keys 1, 2 and 5,
// the new period is keyed 6.
bool CalendarFile::addPeriod(const CalendarPeriod& period)
{
    return locked([&] {
        // Numbered in the order listed; the next number after the highest in use, so a
        // hand-edited gap is no clash.
        int next = 1;
        for (const QString& key : ini::readSection(m_path, kPeriods))
            next = qMax(next, key.toInt() + 1);
        return ini::writeString(m_path, kPeriods, QString::number(next), periodValue(period));
    });
}

// `number` counts lines in the listed order, not keys. With keys 1, 2 and 5, period 3 is the line
// keyed 5.
bool CalendarFile::removePeriod(int number)
{
    return locked([&] {
        const NameValueList lines = ini::readSectionValues(m_path, kPeriods);
        if (number < 1 || number > lines.count()) {
            m_error = QStringLiteral("no period %1 (there are %2)").arg(number).arg(lines.count());
            return false;
        }
        // Renumbered as one write, so the numbers stay those `period list` shows.
        ini::Batch batch(m_path);
        // The whole section is erased and rewritten as 1 … n−1 in the old order, in the same batch
        // as the writes.
        batch.erase(kPeriods);
        int n = 0;
        for (int i = 0; i < lines.count(); ++i)
            if (i != number - 1)
                batch.write(kPeriods, QString::number(++n), lines.valueAt(i));
        return batch.commit();
    });
}

// Each date in the range gets the same value. If `first` is after `last`, the loop does not run
// and an empty batch is committed.
bool CalendarFile::setDays(const QDate& first, const QDate& last, const DaySetting& setting)
{
    return locked([&] {
        ini::Batch batch(m_path);
        for (QDate d = first; d <= last; d = d.addDays(1))
            batch.write(kDays, dateText(d), dayValue(setting));
        return batch.commit();
    });
}

// Removes only the dates in the range; other days stay.
bool CalendarFile::clearDays(const QDate& first, const QDate& last)
{
    return locked([&] {
        ini::Batch batch(m_path);
        for (QDate d = first; d <= last; d = d.addDays(1))
            batch.remove(kDays, dateText(d));
        return batch.commit();
    });
}

// Removes only keys that parse as dates in one of `years`; keys that do not parse are left alone.
// It then writes every entry of `days`, including any outside `years`, without clearing the rest
// of that year. The removals and writes commit together.
bool CalendarFile::replaceImported(const QList<int>& years, const QMap<QDate, ImportedDay>& days)
{
    return locked([&] {
        ini::Batch batch(m_path);
        for (const QString& key : ini::readSection(m_path, kImported)) {
            const std::optional<QDate> date = parseDate(key);
            if (date && years.contains(date->year()))
                batch.remove(kImported, key);
        }
        for (auto it = days.cbegin(); it != days.cend(); ++it)
            batch.write(kImported, dateText(it.key()), importedValue(*it));
        return batch.commit();
    });
}

// A single key is written directly, without a batch, but still under the lock.
bool CalendarFile::setFollowMakeup(bool on)
{
    return locked([&] {
        return ini::writeString(m_path, kSettings, kFollowMakeup, on ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

} // namespace lq::calendar
