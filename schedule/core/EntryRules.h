#pragma once

#include "schedule/core/ScheduleEntry.h"
#include "storage/ini/NameValueList.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

namespace lq {

// The checks the schedule editor makes before it stores an entry or adds tracks to it, shared
// by the window and the command-line companion so both refuse the same things with the same
// texts.
struct Refusal
{
    enum class Kind
    {
        Information,
        Warning
    };
    Kind kind;
    QString text;
};

// An entry as the editor holds it before saving.
struct EntryDraft
{
    QTime time;
    QString repeatText = QStringLiteral("1"); // as typed, at most two characters
    int musicType = 1;                        // 1 audio files, 2 folder
    NameValueList tracks;                     // number=name, in order
    PlayMode playMode = PlayMode::Sequential;
    DayKind dayKind = DayKind::Daily;
    QString weekMask = QStringLiteral("0000000"); // Monday first
    QString monthMask = QString(31, u'0');        // day 1 first
    QDate fixedDate;
    bool exempt = false; // plays in holiday periods too
};

// True when every character is 0 to 9 (also for an empty text).
bool isAllDigits(const QString& text);

// The five save checks in their order; nullopt when the entry may be stored.
std::optional<Refusal> checkSave(const EntryDraft& draft);

// The checks for adding picked tracks: `listedCount` lines already picked of `currentType`,
// `pickType` and `pickedCount` from the picker.
std::optional<Refusal> checkAddTracks(int listedCount, int currentType, int pickType, int pickedCount);

// The play-day parameter of the draft's kind.
QString playDateParams(const EntryDraft& draft);

// What saving stores: the key and both values.
struct StoredEntry
{
    QString key;
    TimeValue time;
    TimeParams params;
};
StoredEntry buildStoredEntry(const EntryDraft& draft);

} // namespace lq
