/*
 * Turns the bytes of one holiday file into a HolidayImport. readHolidayFile picks the JSON or the
 * iCalendar reader from the start of the text. Both readers pass every day through addDay, which
 * refuses a date that is both off and working and records each year it meets. Both end with
 * finish, which empties the days if any problem was found and otherwise sorts the years and fills
 * in the make-up days' weekdays. Line numbers for messages are counted in the raw bytes.
 */
#include "calendar/core/HolidayImport.h"

#include "calendar/core/CalendarText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <libical/ical.h>

#include <memory>

namespace lq::calendar {

namespace {

int lineAt(const QByteArray& bytes, qsizetype offset)
{
    return int(bytes.left(offset).count('\n')) + 1;
}

// The line where the `n`th (0-based) occurrence of `marker` at or after `from` begins.
int lineOfNth(const QByteArray& bytes, const QByteArray& marker, int n, qsizetype from = 0)
{
    // Starting one before `from` lets the first search begin at `from` itself, and each later
    // search starts one past the previous hit. With fewer than n+1 markers the result is 0, e.g. n
    // = 2 with only two markers.
    qsizetype at = from - 1;
    for (int i = 0; i <= n; ++i) {
        at = bytes.indexOf(marker, at + 1);
        if (at < 0)
            return 0;
    }
    return lineAt(bytes, at);
}

void addDay(HolidayImport& out, const QString& path, int line, const QDate& date, const ImportedDay& day)
{
    const auto it = out.days.constFind(date);
    // The same date twice with the same kind is accepted, and the later day (and its name)
    // replaces the earlier one. A clash of kinds keeps the first day and reports the second one's
    // line.
    if (it != out.days.cend() && it->off != day.off) {
        out.problems.append({path, line, QStringLiteral("%1 is both an off day and a working day").arg(dateText(date))});
        return;
    }
    out.days.insert(date, day);
    if (!out.years.contains(date.year()))
        out.years.append(date.year());
}

void finish(HolidayImport& out, const QString& path)
{
    // A file read without problems but holding no days is refused as well.
    if (out.problems.isEmpty() && out.days.isEmpty())
        out.problems.append({path, 0, QStringLiteral("holds no days")});
    if (!out.problems.isEmpty()) {
        // Only the days go; the problems keep isGood false.
        out.days.clear();
        return;
    }
    std::sort(out.years.begin(), out.years.end());
    // Weekdays are assigned only once all days are in, because a make-up day may come before the
    // off days of its holiday in date order.
    assignMakeupWeekdays(out.days);
}

} // namespace

QString holidayNameOfSummary(const QString& summary)
{
    // Trace of "上班(补春节假期)": the prefix "上班" goes, then "(" and ")", leaving "补春节假期". The leading
    // "补" goes, then the trailing "假期", leaving "春节". Both the narrow and the wide brackets are
    // handled.
    QString name = summary.trimmed();
    for (const QString& prefix : {QStringLiteral("上班"), QStringLiteral("补班")})
        if (name.startsWith(prefix))
            name = name.mid(prefix.size()).trimmed();
    for (QChar open : {QChar(u'('), QChar(u'（')})
        if (name.startsWith(open))
            name = name.mid(1);
    for (QChar close : {QChar(u')'), QChar(u'）')})
        if (name.endsWith(close))
            name.chop(1);
    if (name.startsWith(u'补'))
        name = name.mid(1);
    if (name.endsWith(QStringLiteral("假期")))
        name.chop(2);
    return name.trimmed();
}

void assignMakeupWeekdays(QMap<QDate, ImportedDay>& days)
{
    // Example: off days of one name fall on a Monday (1), a Tuesday (2) and a Saturday (6), in
    // that date order. The Saturday is skipped and the Tuesday is the last kept, so each make-up
    // day of that name follows 2. A name with no weekday off day gives 1.
    QHash<QString, int> lastWeekdayOff;
    for (auto it = days.cbegin(); it != days.cend(); ++it) // in date order: the last one stays
        if (it->off && it.key().dayOfWeek() <= 5)
            lastWeekdayOff.insert(it->name, it.key().dayOfWeek());
    for (auto it = days.begin(); it != days.end(); ++it)
        if (!it->off)
            it->weekday = lastWeekdayOff.value(it->name, 1);
}

HolidayImport readHolidayFile(const QString& path, const QByteArray& bytes)
{
    // Only the first 512 bytes, trimmed of blanks, are looked at. A UTF-8 byte order mark before
    // the '{' or "BEGIN:VCALENDAR" is skipped, and the iCalendar marker is matched without regard
    // to case.
    const QByteArray start = bytes.left(512).trimmed();
    const qsizetype bom = start.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (start.mid(bom).startsWith('{'))
        return readHolidayJson(path, bytes);
    if (start.mid(bom).toUpper().startsWith("BEGIN:VCALENDAR"))
        return readHolidayIcs(path, bytes);
    HolidayImport out;
    out.problems.append({path, 1, QStringLiteral("neither a holiday list in JSON nor an iCalendar file")});
    return out;
}

HolidayImport readHolidayJson(const QString& path, const QByteArray& bytes)
{
    HolidayImport out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        out.problems.append({path, lineAt(bytes, error.offset), QStringLiteral("not JSON: ") + error.errorString()});
        return out;
    }
    const QJsonValue daysValue = doc.object().value(QStringLiteral("days"));
    if (!doc.isObject() || !daysValue.isArray()) {
        out.problems.append({path, 1, QStringLiteral("a holiday list in JSON is an object with a list \"days\"")});
        return out;
    }
    // Each day's line is found by counting '{' from the first "days" in the raw text: the i-th day
    // gets the line of the i-th brace after it.
    const qsizetype daysAt = bytes.indexOf("\"days\"");
    const QJsonArray days = daysValue.toArray();
    for (int i = 0; i < days.size(); ++i) {
        const int line = lineOfNth(bytes, "{", i, daysAt);
        const QJsonObject o = days.at(i).toObject();
        const QJsonValue name = o.value(QStringLiteral("name"));
        const QJsonValue date = o.value(QStringLiteral("date"));
        const QJsonValue off = o.value(QStringLiteral("isOffDay"));
        // Each bad day is reported and the reading goes on, so one pass lists every problem of the
        // file.
        if (!days.at(i).isObject() || !name.isString() || !date.isString() || !off.isBool()) {
            out.problems.append({path, line, QStringLiteral("a day needs a text \"name\", a text \"date\" and "
                                                            "true or false \"isOffDay\"")});
            continue;
        }
        const std::optional<QDate> d = parseDate(date.toString());
        if (!d) {
            out.problems.append({path, line, QStringLiteral("not a date that exists: %1").arg(date.toString())});
            continue;
        }
        addDay(out, path, line, *d, ImportedDay{off.toBool(), name.toString().trimmed(), 0});
    }
    // The year the file is for, even when it lists no day of it.
    const QJsonValue year = doc.object().value(QStringLiteral("year"));
    if (year.isDouble() && !out.years.contains(year.toInt()))
        out.years.append(year.toInt());
    finish(out, path);
    return out;
}

HolidayImport readHolidayIcs(const QString& path, const QByteArray& bytes)
{
    HolidayImport out;
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    using Component = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;
    // The parsed component is freed by icalcomponent_free when `root` goes out of scope, on every
    // return.
    const Component root(icalparser_parse_string(text.constData()), &icalcomponent_free);
    if (!root) {
        out.problems.append({path, 1, QStringLiteral("not an iCalendar file")});
        return out;
    }
    icalcomponent* calendar = root.get();
    // When the parser returns an XROOT component, the first VCALENDAR inside it is used.
    if (icalcomponent_isa(calendar) == ICAL_XROOT_COMPONENT)
        calendar = icalcomponent_get_first_component(calendar, ICAL_VCALENDAR_COMPONENT);
    if (!calendar || icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT) {
        out.problems.append({path, 1, QStringLiteral("not an iCalendar file")});
        return out;
    }
    int index = 0;
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT), ++index) {
        // The line is that of the index-th "BEGIN:VEVENT" in the text, counting events in the
        // order they are iterated.
        const int line = lineOfNth(text, "BEGIN:VEVENT", index);
        // libical keeps what it could not read as error properties of the event. Only those
        // about the day and the title matter: the published files write DTSTAMP as a date,
        // which libical reports but which says nothing about the holiday.
        QString broken;
        for (icalproperty* bad = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY); bad;
             bad = icalcomponent_get_next_property(event, ICAL_XLICERROR_PROPERTY)) {
            const QString text = QString::fromUtf8(icalproperty_get_xlicerror(bad));
            if (text.contains(QStringLiteral("DTSTART")) || text.contains(QStringLiteral("DTEND")) ||
                text.contains(QStringLiteral("SUMMARY")))
                broken = text;
        }
        if (!broken.isEmpty()) {
            out.problems.append({path, line, QStringLiteral("a broken event: %1").arg(broken)});
            continue;
        }
        const icaltimetype start = icalcomponent_get_dtstart(event);
        const icaltimetype end = icalcomponent_get_dtend(event);
        const QString summary = QString::fromUtf8(icalcomponent_get_summary(event));
        // A DTSTART with a time (is_date false) is refused, as is a missing one.
        if (icaltime_is_null_time(start) || !start.is_date) {
            out.problems.append({path, line, QStringLiteral("not an all-day event (DTSTART;VALUE=DATE)")});
            continue;
        }
        const QDate first(start.year, start.month, start.day);
        // DTEND is the day after the last; none means the one day.
        QDate after = first.addDays(1);
        if (!icaltime_is_null_time(end)) {
            // Example: DTSTART on the 1st and DTEND on the 8th of a month give days 1 to 7. A
            // DTEND on or before DTSTART, or one with a time, is refused.
            after = QDate(end.year, end.month, end.day);
            if (!end.is_date || after <= first) {
                out.problems.append({path, line, QStringLiteral("DTEND is not a day after DTSTART")});
                continue;
            }
        }
        // This bounds the day loop; a span of 366 days still covers a leap year whole.
        if (after.isValid() && first.daysTo(after) > 366) {
            out.problems.append({path, line, QStringLiteral("an event of more than a year")});
            continue;
        }
        const bool working = summary.startsWith(QStringLiteral("上班")) || summary.startsWith(QStringLiteral("补班"));
        const QString name = holidayNameOfSummary(summary);
        for (QDate d = first; d < after; d = d.addDays(1))
            addDay(out, path, line, d, ImportedDay{!working, name, 0});
    }
    finish(out, path);
    return out;
}

} // namespace lq::calendar
