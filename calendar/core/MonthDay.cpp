/*
 * Reads and checks the month-day sides of holiday periods. parse splits the text at its single '-'
 * and reads each side with smallNumber. parseEntered adds the check that the month can ever have
 * the day, and words the reason for a refusal. in maps a day onto a year, clamping it to the
 * month's end.
 */
#include "calendar/core/MonthDay.h"

#include <QStringList>

namespace lq {

namespace {

// One or two ASCII digits, blanks around them allowed; -1 otherwise.
int smallNumber(QStringView text)
{
    text = text.trimmed();
    // Example: " 05" reads 5, while "123" or "5a" reads -1, which the range checks in parse then
    // refuse.
    if (text.isEmpty() || text.size() > 2)
        return -1;
    int n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

} // namespace

std::optional<MonthDay> MonthDay::parse(const QString& text)
{
    const qsizetype dash = text.indexOf(u'-');
    // No '-' at all, or a second one as in "2026-10-1", makes the text no month-day.
    if (dash < 0 || text.indexOf(u'-', dash + 1) >= 0)
        return std::nullopt;
    const int month = smallNumber(QStringView(text).left(dash));
    const int day = smallNumber(QStringView(text).mid(dash + 1));
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return MonthDay{month, day};
}

std::optional<MonthDay> MonthDay::parseEntered(const QString& text, QString* why)
{
    const std::optional<MonthDay> day = parse(text);
    QString reason;
    if (!day)
        reason = QStringLiteral("not a month-day (m-d, month 1 to 12, day 1 to 31): %1").arg(text);
    else if (!day->exists())
        reason = QStringLiteral("month %1 never has a day %2: %3").arg(day->month).arg(day->day).arg(text);
    else
        return day;
    if (why)
        *why = reason;
    return std::nullopt;
}

bool MonthDay::exists() const
{
    // A leap year: its February has every day February ever has.
    return month >= 1 && month <= 12 && day >= 1 && day <= QDate(2000, month, 1).daysInMonth();
}

QDate MonthDay::in(int year) const
{
    const int lastDay = QDate(year, month, 1).daysInMonth();
    // Example: 2-29 in a year that is not a leap year gives lastDay 28, so the date is the 28th.
    return QDate(year, month, qMin(day, lastDay));
}

} // namespace lq
