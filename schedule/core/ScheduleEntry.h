#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

namespace lq {

// The one conversion from a time of day to the key text of a schedule entry, used by every
// writer and reader of keys: 24-hour, hour without leading zero, two-digit minutes and
// seconds, ":" between (8:05:00, 14:30:00). Milliseconds are dropped.
QString timeKey(const QTime& time);
// The reverse, accepting exactly the texts timeKey() writes; nullopt for anything else.
std::optional<QTime> parseTimeKey(const QString& key);

enum class MusicType { Files = 1, Folder = 2 };
enum class PlayMode { Sequential = 1, Random = 2 };
enum class DayKind { Daily = 0, Weekly = 1, Monthly = 2, FixedDate = 3, Once = 4 };

// The stored value of an entry: enabled flag, holiday exemption flag and library numbers,
// e.g. "1,0,3,5". Positions are the stored ones: character 1 the enabled flag, character 3
// the exemption flag, the numbers from character 5 on.
struct TimeValue
{
    QString raw;

    // Enabled unless character 1 is "0".
    bool enabled() const { return raw.isEmpty() || raw.at(0) != u'0'; }
    // Exempt (plays in holidays too) unless character 3 is "0".
    bool exemptFromHolidays() const { return raw.size() < 3 || raw.at(2) != u'0'; }
    // Character 3 as stored ("1" or "0"; empty when the value is shorter).
    QString exemptFlag() const { return raw.size() >= 3 ? raw.mid(2, 1) : QString(); }
    // The library numbers from character 5 on, split at commas (empty list when none).
    QStringList tracks() const;
    // The same value with character 1 replaced.
    TimeValue withEnabled(bool on) const;

    static TimeValue build(bool enabled, bool exempt, const QStringList& tracks);
};

// The parameter line of an entry: repeat count, type, play mode, play-day kind, play-day parameter,
// each followed by a comma ("1,1,1,1,1111100,").
struct TimeParams
{
    QStringList fields; // split at commas; the trailing comma yields one more empty field

    static TimeParams parse(const QString& line);
    static TimeParams build(const QString& repeatText, MusicType type, PlayMode mode, DayKind kind,
                            const QString& dayParam);
    QString toString() const;

    QString field(int i) const { return i < fields.size() ? fields.at(i) : QString(); }
    // Decimal value of a field; nullopt when missing or not a decimal integer.
    std::optional<int> intField(int i) const;

    QString repeatText() const { return field(0); }
    std::optional<int> repeatCount() const { return intField(0); }
    std::optional<int> type() const { return intField(1); }
    std::optional<int> playMode() const { return intField(2); }
    std::optional<int> dayKind() const { return intField(3); }
    QString dayParam() const { return field(4); }

    // Fields 0 to 3 present and numeric, and field 4 present for kinds 1 to 3: what the due
    // check needs before it may start the entry.
    bool isComplete() const;
};

// Whether the play-day rule of a parameter line holds on `date`.
// Daily and once: always. Weekly: "1" at the weekday's position (Monday 1 … Sunday 7).
// Monthly: "1" at the day of the month. Fixed date: parameter equals "yyyy-MM-dd".
bool isPlayDate(const TimeParams& params, const QDate& date);

// Display tables of the schedule list.
namespace display {
QString musicTypeName(int type);  // 1 "音频文件", 2 "目录", 3 "事务", else empty
QString playModeName(int mode);   // 1 "顺序", 2 "随机", else empty
QString playDateName(int kind);   // 0 "每日" … 3 "指定日期", 4 "临时", else empty
QString yesNoName(const QString& flag); // "0" "否", "1" "是", else empty
QString weekDayName(int day);     // 1 "周一" … 7 "周日", else empty
// Text of the column "播放日类型具体参数".
QString playDateText(int kind, const QString& param);
} // namespace display

} // namespace lq
