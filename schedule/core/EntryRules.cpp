/*
 * Holds the editor's shared refusals and turns a draft into its stored key, time value and
 * parameter line; each check returns the first refusal it meets, or nullopt.
 */
#include "schedule/core/EntryRules.h"

namespace lq {

// Compares code units, so digits outside ASCII fail.
bool isAllDigits(const QString& text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

std::optional<Refusal> checkSave(const EntryDraft& draft)
{
    using K = Refusal::Kind;
    // Emptiness is tested first because isAllDigits accepts an empty text.
    if (draft.repeatText.isEmpty())
        return Refusal{K::Information, QStringLiteral("循环次数不能为空")};
    if (!isAllDigits(draft.repeatText))
        return Refusal{K::Information, QStringLiteral("循环次数必须为数字")};
    if (draft.tracks.isEmpty())
        return Refusal{K::Information, QStringLiteral("歌曲铃声不能为空")};
    if (draft.dayKind == DayKind::Weekly && !draft.weekMask.contains(u'1'))
        return Refusal{K::Warning, QStringLiteral("请至少选择一个周工作日")};
    if (draft.dayKind == DayKind::Monthly && !draft.monthMask.contains(u'1'))
        return Refusal{K::Warning, QStringLiteral("请至少选择一个月工作日")};
    return std::nullopt;
}

std::optional<Refusal> checkAddTracks(int listedCount, int currentType, int pickType, int pickedCount)
{
    using K = Refusal::Kind;
    const QString severalFolders = QStringLiteral("不能在同一时段添加多个目录。");
    // When tracks are already listed, the pick must be of the same type, and a folder entry (type
    // 2) takes no second folder; when none are listed, only picking several folders at once is
    // refused.
    if (listedCount > 0) {
        if (pickType != currentType)
            return Refusal{K::Warning, QStringLiteral("不能在同一时段添加同时添加音频文件和目录，"
                                                      "如要更改类型，请先清空之前的数据。")};
        if (currentType == 2)
            return Refusal{K::Warning, severalFolders};
    } else if (pickType == 2 && pickedCount > 1) {
        return Refusal{K::Warning, severalFolders};
    }
    return std::nullopt;
}

QString playDateParams(const EntryDraft& draft)
{
    switch (draft.dayKind) {
    case DayKind::Weekly:
        return draft.weekMask;
    case DayKind::Monthly:
        return draft.monthMask;
    case DayKind::FixedDate:
        // An invalid or unset date gives an empty parameter.
        return draft.fixedDate.toString(QStringLiteral("yyyy-MM-dd"));
    case DayKind::Daily:
    case DayKind::Once:
        break;
    }
    return {};
}

StoredEntry buildStoredEntry(const EntryDraft& draft)
{
    StoredEntry e;
    e.key = timeKey(draft.time);
    // A saved entry is always stored enabled.
    e.time = TimeValue::build(true, draft.exempt, draft.tracks.names());
    e.params = TimeParams::build(draft.repeatText, MusicType(draft.musicType), draft.playMode, draft.dayKind,
                                 playDateParams(draft));
    return e;
}

} // namespace lq
