#pragma once

#include <QString>

namespace lq::calendar {

// One day of an imported list of statutory holidays.
struct ImportedDay
{
    bool off = true;  // a holiday; false: a make-up working day (调休)
    QString name;     // the holiday's name ("春节")
    int weekday = 0;  // a make-up day's weekday to follow (1 … 7); 0 for an off day

    friend bool operator==(const ImportedDay&, const ImportedDay&) = default;
};

} // namespace lq::calendar
