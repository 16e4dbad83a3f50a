#include "calendar/core/Holidays.h"

#include "storage/ini/IniStore.h"

#include <optional>

namespace lq {

namespace {

const QString kHolidaySection = QStringLiteral("Holiday");
const QString kWeekSection = QStringLiteral("Week");

struct MonthDay
{
    int month = 0;
    int day = 0;
};

// "m-d" as stored; leading zeros and blanks are tolerated because the file may be edited by
// hand. Anything else is no day at all.
std::optional<MonthDay> parseMonthDay(const QString& text)
{
    const QStringList parts = text.trimmed().split(u'-');
    if (parts.size() != 2)
        return std::nullopt;
    bool okMonth = false;
    bool okDay = false;
    const int month = parts.at(0).trimmed().toInt(&okMonth, 10);
    const int day = parts.at(1).trimmed().toInt(&okDay, 10);
    if (!okMonth || !okDay || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return MonthDay{month, day};
}

// The day in `year`. A day the month lacks in that year (2-29 outside leap years, or a
// hand-edited 4-31) counts as the month's last day, so a stored period always names a date.
QDate dateIn(int year, const MonthDay& md)
{
    const int lastDay = QDate(year, md.month, 1).daysInMonth();
    return QDate(year, md.month, qMin(md.day, lastDay));
}

} // namespace

Holidays::Holidays(ProgramFolder folder, QObject* parent) : QObject(parent), m_folder(std::move(folder))
{
    reload();
}

NameValueList Holidays::readFile() const
{
    return ini::readSectionValues(m_folder.config(), kHolidaySection);
}

void Holidays::reload()
{
    m_list = readFile();
    Q_EMIT changed();
}

bool Holidays::save(const QDate& begin, const QDate& end)
{
    const bool ok = ini::writeString(m_folder.config(), kHolidaySection, dayText(begin), dayText(end));
    reload();
    return ok;
}

bool Holidays::remove(const QString& beginText)
{
    const bool ok = ini::deleteKey(m_folder.config(), kHolidaySection, beginText);
    reload();
    return ok;
}

bool Holidays::contains(const NameValueList& periods, const QDateTime& moment)
{
    if (!moment.isValid())
        return false;
    const QDate date = moment.date();
    const int year = date.year();
    for (int i = 0; i < periods.count(); ++i) {
        const std::optional<MonthDay> b = parseMonthDay(periods.nameAt(i));
        const std::optional<MonthDay> e = parseMonthDay(periods.valueAt(i));
        if (!b || !e)
            continue; // a period that names no day suppresses nothing
        const QDate first = dateIn(year, *b);
        const QDate last = dateIn(year, *e);
        const bool inside = first <= last ? (date >= first && date <= last)
                                          // over New Year: from the begin day to 31 December,
                                          // and from 1 January to the end day
                                          : (date >= first || date <= last);
        if (inside)
            return true;
    }
    return false;
}

QString Holidays::dayText(const QDate& date)
{
    return QString::number(date.month()) + u'-' + QString::number(date.day());
}

WorkWeek::WorkWeek(ProgramFolder folder) : m_folder(std::move(folder)) {}

bool WorkWeek::isWorkingDay(int day) const
{
    if (day < 1 || day > 7)
        return false;
    return ini::readString(m_folder.config(), kWeekSection, readKey(day), defaultValue(day)) == u"1";
}

bool WorkWeek::setWorkingDay(int day, bool on)
{
    if (day < 1 || day > 7)
        return false;
    const QString value = on ? QStringLiteral("1") : QStringLiteral("0");
    // The boxes store their state whenever it changes, also while they are loaded from the
    // file: what the file already says is not written again.
    static const QString kAbsent = QStringLiteral("\x01<absent>");
    if (ini::readString(m_folder.config(), kWeekSection, readKey(day), kAbsent) == value)
        return true;
    return ini::writeString(m_folder.config(), kWeekSection, writtenKey(day), value);
}

QString WorkWeek::writtenKey(int day)
{
    static const char* keys[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};
    if (day < 1 || day > 7)
        return {};
    return QString::fromLatin1(keys[day - 1]);
}

QString WorkWeek::readKey(int day)
{
    // Saturday has always been read under this spelling; the store matches names without
    // regard to case, so it finds what "Saturday" wrote.
    if (day == 6)
        return QStringLiteral("SaturDay");
    return writtenKey(day);
}

QString WorkWeek::defaultValue(int day)
{
    if (day < 1 || day > 7)
        return {};
    return day <= 5 ? QStringLiteral("1") : QStringLiteral("0");
}

int WorkWeek::dayOfKey(const QString& key)
{
    for (int day = 1; day <= 7; ++day)
        if (key.compare(writtenKey(day), Qt::CaseInsensitive) == 0)
            return day;
    return 0;
}

} // namespace lq
