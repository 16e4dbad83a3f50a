#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace lq {

// One side of a holiday period: a month and a day, every year. The one rule by which the due
// check, the data check and lingquanctl read it:
//   "m-d", each side one or two decimal digits (leading zeros and blanks around either side
//   are tolerated, as a hand-edited file may hold them: "05-01" is 5-1), the month 1 to 12,
//   the day 1 to 31.
// A day the month lacks in a year (2-29 outside leap years, a hand-edited 4-31) counts as the
// month's last day there, so every day that reads names a date in every year.
struct MonthDay
{
    int month = 0;
    int day = 0;

    static std::optional<MonthDay> parse(const QString& text);
    // What a user enters for a period's side, the one parser of every writer (the companion,
    // the console; the window's pickers give real dates): the rule above, and a day the month
    // never has (4-31, 2-30) is refused. 2-29 is a real day (in leap years) and is kept. nullopt
    // with the reason in `why`.
    static std::optional<MonthDay> parseEntered(const QString& text, QString* why = nullptr);
    static MonthDay of(const QDate& date) { return {date.month(), date.day()}; }

    // As stored: "m-d" without leading zeros.
    QString text() const { return QString::number(month) + u'-' + QString::number(day); }
    // The date in `year`, on the month's last day when the month is shorter.
    QDate in(int year) const;
    // Whether the month has this day in some year: 2-29 does, 4-31 never. A stored day that
    // does not was written by hand; the due check reads it as the month's last day, and the
    // data check reports it.
    bool exists() const;

    friend bool operator==(const MonthDay&, const MonthDay&) = default;
};

} // namespace lq
