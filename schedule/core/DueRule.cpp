/*
 * Decides for each entry and date whether it rings. The checks run in a fixed order (enabled flag,
 * holiday periods, parameter line, play-day rule), so the first one that fails names the verdict,
 * and a calendar plan can replace the holiday and weekday parts. It also turns verdicts into
 * journal words, turns a date and time of day into the moment the local clock shows, allowing for
 * clock changes, and builds the player's entry with defaults for missing fields.
 */
#include "schedule/core/DueRule.h"

#include "calendar/core/Holidays.h"

#include <algorithm>
#include <array>

namespace lq {

DueVerdict dueVerdict(const TimeValue& value, const TimeParams& params, const NameValueList& holidayPeriods,
                      const QDate& date)
{
    if (!value.enabled())
        return DueVerdict::Disabled;
    // Periods cover whole days: any moment of the date answers for all of it, and one in UTC
    // costs no look-up of the time zone.
    if (!value.exemptFromHolidays() && Holidays::contains(holidayPeriods, QDateTime(date, QTime(12, 0), Qt::UTC)))
        return DueVerdict::Holiday;
    // An empty line parses to no fields, so it is incomplete too.
    if (!params.isComplete())
        return DueVerdict::NoParameters;
    if (isPlayDate(params, date))
        return DueVerdict::Due;
    // A weekly entry that missed its day reports the week; any other kind, or a line whose kind
    // cannot be read, reports the day rule.
    return params.dayKind().value_or(0) == int(DayKind::Weekly) ? DueVerdict::NotItsWeekday : DueVerdict::NotItsDay;
}

DueVerdict dueVerdict(const TimeValue& value, const QString& paramsLine, const NameValueList& holidayPeriods,
                      const QDate& date)
{
    return dueVerdict(value, TimeParams::parse(paramsLine), holidayPeriods, date);
}

DueVerdict dueVerdict(const TimeValue& value, const TimeParams& params, const NameValueList& holidayPeriods,
                      const QDate& date, const calendar::DayPlan& plan)
{
    using Mode = calendar::DayPlan::Mode;
    if (plan.mode == Mode::Usual)
        return dueVerdict(value, params, holidayPeriods, date);
    if (!value.enabled())
        return DueVerdict::Disabled;
    // An off day silences every entry that is not exempt outright; an exempt one is judged as on a
    // usual day, and its own day rule decides.
    if (plan.mode == Mode::Off) {
        if (!value.exemptFromHolidays())
            return DueVerdict::Holiday;
        return dueVerdict(value, params, NameValueList(), date);
    }
    if (!params.isComplete())
        return DueVerdict::NoParameters;
    if (params.dayKind().value_or(0) == int(DayKind::Weekly)) {
        const QString mask = params.dayParam();
        // A plan weekday from 1 to 7 stands in for the date's own: with plan weekday 5 on a
        // Saturday and mask 0000100, position 5 holds 1, so the verdict is Due. A mask shorter
        // than the position gives NotItsWeekday.
        const int pos = plan.weekday >= 1 && plan.weekday <= 7 ? plan.weekday : date.dayOfWeek();
        return pos <= mask.size() && mask.at(pos - 1) == u'1' ? DueVerdict::Due : DueVerdict::NotItsWeekday;
    }
    return isPlayDate(params, date) ? DueVerdict::Due : DueVerdict::NotItsDay;
}

QString silenceReason(DueVerdict verdict)
{
    switch (verdict) {
    case DueVerdict::Due:
        break;
    case DueVerdict::Disabled:
        return QStringLiteral("disabled");
    case DueVerdict::Holiday:
        return QStringLiteral("holiday");
    case DueVerdict::NoParameters:
        return QStringLiteral("no parameters");
    case DueVerdict::NotItsWeekday:
        return QStringLiteral("week");
    case DueVerdict::NotItsDay:
        return QStringLiteral("day rule");
    }
    return {};
}

std::optional<QDateTime> occurrence(const QDate& date, const QTime& time)
{
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QTime whole(time.hour(), time.minute(), time.second());
    // The time of day read as UTC, less the offsets the zone has around that date: one of
    // them is the moment's own. A day whose offset is the same throughout (nearly every day)
    // has exactly one, which needs no check.
    const qint64 asUtc = QDateTime(date, whole, Qt::UTC).toSecsSinceEpoch();
    // Offsets taken 16 hours before, at and after the UTC reading cover the whole date; for
    // example, 10:00 with every offset 3600 becomes 09:00 UTC.
    std::array<int, 3> offsets{};
    for (int i = 0; i < 3; ++i)
        offsets[i] = QDateTime::fromSecsSinceEpoch(asUtc + (i - 1) * 16 * 3600).offsetFromUtc();
    if (offsets[0] == offsets[1] && offsets[1] == offsets[2])
        return QDateTime::fromSecsSinceEpoch(asUtc - offsets[1]);
    // A candidate counts only if it reads back as the same date and time: a skipped time matches
    // none and gives nullopt, and a time passed twice matches two, of which the earlier wins.
    std::optional<qint64> first;
    for (int off : offsets) {
        const qint64 candidate = asUtc - off;
        const QDateTime local = QDateTime::fromSecsSinceEpoch(candidate);
        if (local.date() == date && local.time() == whole && (!first || candidate < *first))
            first = candidate;
    }
    if (!first)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*first);
}

bool isOccurrence(const QDateTime& moment)
{
    const std::optional<QDateTime> own = occurrence(moment.date(), moment.time());
    // Both sides are compared in whole seconds, so a moment inside the occurrence's second also
    // qualifies.
    return own && own->toSecsSinceEpoch() == moment.toSecsSinceEpoch();
}

DueEntry dueEntry(const QString& key, const TimeValue& value, const TimeParams& params)
{
    DueEntry entry;
    entry.key = key;
    entry.tracks = value.tracks();
    // Fields missing from the parameters fall back to 0 repeats, type 1, play mode 1 and day kind
    // 0.
    entry.repeatCount = params.repeatCount().value_or(0);
    entry.musicType = params.type().value_or(1);
    entry.playMode = params.playMode().value_or(1);
    entry.dayKind = params.dayKind().value_or(0);
    return entry;
}

} // namespace lq
