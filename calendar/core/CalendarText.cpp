/*
 * Text forms shared by the calendar: parsing and writing dates and weekdays, and escaping free
 * texts inside comma-separated values.
 */
#include "calendar/core/CalendarText.h"

#include <QStringList>

namespace lq::calendar {

QString defaultTimetable()
{
    return QStringLiteral("默认作息");
}

std::optional<QDate> parseDate(const QString& text)
{
    const QString t = text.trimmed();
    // Exactly four, two and two digits: QDate alone would take "2026-1-5" as well.
    if (t.size() != 10 || t.at(4) != u'-' || t.at(7) != u'-')
        return std::nullopt;
    const QDate date = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString dateText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<int> parseWeekday(const QString& text)
{
    static const QStringList english{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static const QStringList chinese{"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    const QString t = text.trimmed();
    // A single digit 1–7 is taken as the weekday number itself.
    if (t.size() == 1 && t.at(0) >= u'1' && t.at(0) <= u'7')
        return t.at(0).unicode() - u'0';
    for (int i = 0; i < 7; ++i)
        if (t.compare(english.at(i), Qt::CaseInsensitive) == 0 || t == chinese.at(i))
            return i + 1;
    if (t == u"周天")
        return 7;
    return std::nullopt;
}

QString weekdayName(int weekday)
{
    static const QStringList chinese{"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    return weekday >= 1 && weekday <= 7 ? chinese.at(weekday - 1) : QString();
}

// '%' is escaped first, so the '%' of a new %2C is not escaped again: "a,b%" becomes "a%2Cb%25".
QString escapeField(const QString& text)
{
    QString out = text;
    out.replace(u'%', QStringLiteral("%25"));
    out.replace(u',', QStringLiteral("%2C"));
    return out;
}

// Undoes escapeField in reverse order. %2C is replaced before %25, so "%252C", a literal "%2C"
// once escaped, becomes "%2C" and not ",".
QString unescapeField(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("%2C"), QStringLiteral(","), Qt::CaseInsensitive);
    out.replace(QStringLiteral("%25"), QStringLiteral("%"));
    return out;
}

} // namespace lq::calendar
