/*
 * Converts between times and schedule keys, reads and builds the stored entry value and parameter
 * line by comma position, decides whether a play-day rule holds on a date, and maps stored codes
 * to the list's display texts. Malformed text yields empty results or nullopt, not errors.
 */
#include "schedule/core/ScheduleEntry.h"

namespace lq {

QString timeKey(const QTime& time)
{
    // Only the hour is unpadded: QTime(8, 5, 0) gives "8:05:00".
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

std::optional<QTime> parseTimeKey(const QString& key)
{
    const QStringList parts = key.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    const QString& h = parts[0];
    // A two-digit hour must not start with 0, so "08:05:00" is rejected while "0:05:00" and
    // "18:05:00" pass.
    if (h.isEmpty() || h.size() > 2 || (h.size() == 2 && h[0] == u'0'))
        return std::nullopt;
    if (parts[1].size() != 2 || parts[2].size() != 2)
        return std::nullopt;
    // Every character must be a digit, which keeps out signs and spaces that toInt() would accept.
    for (const QString& p : parts)
        for (QChar c : p)
            if (c < u'0' || c > u'9')
                return std::nullopt;
    const QTime t(h.toInt(), parts[1].toInt(), parts[2].toInt());
    // Text of the right form but out of range, such as "24:00:00", ends here.
    if (!t.isValid())
        return std::nullopt;
    return t;
}

QStringList TimeValue::tracks() const
{
    if (raw.size() < 5)
        return {};
    // "1,0,3,5" gives ["3", "5"]; "1,0" and "1,0," are too short and give an empty list.
    return raw.mid(4).split(u',');
}

TimeValue TimeValue::withEnabled(bool on) const
{
    TimeValue v = *this;
    if (v.raw.isEmpty())
        return v;
    v.raw[0] = on ? u'1' : u'0';
    return v;
}

TimeValue TimeValue::build(bool enabled, bool exempt, const QStringList& tracks)
{
    QString s = enabled ? QStringLiteral("1,") : QStringLiteral("0,");
    s += exempt ? u'1' : u'0';
    for (const QString& t : tracks)
        s += u',' + t;
    // build(true, false, {"3", "5"}) gives "1,0,3,5"; with no tracks it gives "1,0".
    return TimeValue{s};
}

TimeParams TimeParams::parse(const QString& line)
{
    TimeParams p;
    // An empty line yields no fields; splitting it would give one empty field.
    if (!line.isEmpty())
        p.fields = line.split(u',');
    return p;
}

TimeParams TimeParams::build(const QString& repeatText, MusicType type, PlayMode mode, DayKind kind,
                             const QString& dayParam)
{
    TimeParams p;
    // The sixth, empty field is what makes toString() end with a comma.
    p.fields = {repeatText, QString::number(int(type)), QString::number(int(mode)),
                QString::number(int(kind)), dayParam, QString()};
    return p;
}

QString TimeParams::toString() const
{
    return fields.join(u',');
}

std::optional<int> TimeParams::intField(int i) const
{
    if (i >= fields.size())
        return std::nullopt;
    // Surrounding spaces are ignored and a minus sign is accepted, so " 2" gives 2 and "-1" gives
    // -1.
    const QString f = fields.at(i).trimmed();
    bool ok = false;
    const int v = f.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

bool TimeParams::isComplete() const
{
    for (int i = 0; i < 4; ++i)
        if (!intField(i))
            return false;
    const int kind = *intField(3);
    // Field 4 only has to exist for these kinds; it may be empty. Kinds outside 0 to 4 still count
    // as complete here.
    if (kind >= 1 && kind <= 3 && fields.size() < 5)
        return false;
    return true;
}

bool isPlayDate(const TimeParams& params, const QDate& date)
{
    const std::optional<int> kind = params.dayKind();
    if (!kind)
        return false;
    const QString param = params.dayParam();
    switch (*kind) {
    case 0:
    case 4:
        return true;
    case 1: {
        const int pos = date.dayOfWeek(); // Monday 1 … Sunday 7
        // With "1111100", Monday to Friday match and Saturday (position 6) does not; a shorter
        // parameter leaves the later weekdays off.
        return pos <= param.size() && param.at(pos - 1) == u'1';
    }
    case 2: {
        const int pos = date.day();
        // Days past the parameter's length never match: with 30 characters, day 31 is not a play
        // day.
        return pos <= param.size() && param.at(pos - 1) == u'1';
    }
    case 3:
        return param == date.toString(QStringLiteral("yyyy-MM-dd"));
    default:
        return false;
    }
}

namespace display {

QString musicTypeName(int type)
{
    switch (type) {
    case 1: return QStringLiteral("音频文件");
    case 2: return QStringLiteral("目录");
    case 3: return QStringLiteral("事务");
    default: return {};
    }
}

QString playModeName(int mode)
{
    switch (mode) {
    case 1: return QStringLiteral("顺序");
    case 2: return QStringLiteral("随机");
    default: return {};
    }
}

QString playDateName(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("每日");
    case 1: return QStringLiteral("每周");
    case 2: return QStringLiteral("每月");
    case 3: return QStringLiteral("指定日期");
    case 4: return QStringLiteral("临时");
    default: return {};
    }
}

QString yesNoName(const QString& flag)
{
    if (flag == u"0")
        return QStringLiteral("否");
    if (flag == u"1")
        return QStringLiteral("是");
    return {};
}

QString weekDayName(int day)
{
    static const char16_t* names[] = {u"周一", u"周二", u"周三", u"周四", u"周五", u"周六", u"周日"};
    if (day < 1 || day > 7)
        return {};
    return QString::fromUtf16(names[day - 1]);
}

QString playDateText(int kind, const QString& param)
{
    switch (kind) {
    case 0:
    case 3:
    case 4:
        return param;
    case 1: {
        QString out;
        // Names are joined with no separator, so "1010000" gives the names of days 1 and 3 back to
        // back.
        for (int i = 1; i <= param.size(); ++i)
            if (param.at(i - 1) == u'1')
                out += weekDayName(i);
        return out;
    }
    case 2: {
        QString out;
        for (int i = 1; i <= param.size(); ++i)
            if (param.at(i - 1) == u'1')
                out += QString::number(i) + u'日';
        return out;
    }
    default:
        return {};
    }
}

} // namespace display
} // namespace lq
