// The schedule: the list, the editor with the window's checks and messages, and the actions
// on one entry (enable, disable, delete, test ring).
#include "web/pages/Pages.h"

#include "library/core/Library.h"
#include "schedule/core/EntryRules.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/ScheduleFile.h"
#include "storage/ini/IniStore.h"
#include "storage/files/WriteLock.h"
#include "web/pages/EntryEditor.h"
#include "web/pages/ScheduleTableCache.h"

#include <QUrl>

#include <algorithm>

namespace lq::web {

namespace {

constexpr int kRowsPerPage = 200;

const QHash<QString, QString>& doneTexts()
{
    static const QHash<QString, QString> t{{QStringLiteral("saved"), QStringLiteral("已保存。")},
                                           {QStringLiteral("on"), QStringLiteral("已启用。")},
                                           {QStringLiteral("off"), QStringLiteral("已停用。")},
                                           {QStringLiteral("deleted"), QStringLiteral("已删除。")},
                                           {QStringLiteral("ring"), QStringLiteral("试听已开始。")}};
    return t;
}

// The list's table for one page, with the links to the other pages: made from the lists alone
// (the schedule's two and the library's), so that it can be kept while they stay the same.
QString tableHtml(const NameValueList& times, const NameValueList& params, const NameValueList& musicLib,
                  int pageNo, int pages)
{
    View rows = list();
    const int first = (pageNo - 1) * kRowsPerPage;
    for (int i = first; i < times.count() && i < first + kRowsPerPage; ++i) {
        const QString key = times.nameAt(i);
        const TimeValue v{times.valueAt(i)};
        const TimeParams p = TimeParams::parse(params.value(key));
        QStringList names;
        for (const QString& n : v.tracks())
            names << trackName(musicLib.value(n));
        View row;
        row.set("enabled", v.enabled());
        row.set("link", text(QString::fromLatin1(QUrl::toPercentEncoding(key))));
        row.set("key", text(key));
        row.set("tracks", text(names.join(u',')));
        row.set("repeat", text(p.repeatText()));
        row.set("type", text(display::musicTypeName(p.type().value_or(0))));
        row.set("mode", text(display::playModeName(p.playMode().value_or(0))));
        row.set("kind", text(display::playDateName(p.dayKind().value_or(-1))));
        row.set("days", text(display::playDateText(p.dayKind().value_or(-1), p.dayParam())));
        row.set("exempt", text(display::yesNoName(v.exemptFlag())));
        rows.push_back(row);
    }
    View view;
    view.set("rows", rows);
    view.set("paged", pages > 1);
    view.set("page", number(pageNo));
    view.set("pages", number(pages));
    view.set("count", number(times.count()));
    if (pageNo > 1)
        view.set("previous", number(pageNo - 1));
    if (pageNo < pages)
        view.set("next", number(pageNo + 1));
    return render(QStringLiteral("schedule-table"), view);
}

void render(Ctx& c, int status, const QString& message, const std::optional<EntryEditor>& posted)
{
    std::shared_lock lock(*c.s.data);
    const QString file = c.s.folder.timeMusicList();
    Library library(c.s.folder);
    library.load();
    const ScheduleFile schedule(file);
    const NameValueList times = schedule.entries();
    const NameValueList params = schedule.params();
    EntryEditor editor;
    if (posted) {
        editor = *posted;
    } else if (const QString key = c.arg(QStringLiteral("edit")); !key.isEmpty() && times.contains(key)) {
        editor = fromStored(key, times.value(key), params.value(key));
    }
    View view = editorView(editor, library);
    if (!message.isEmpty())
        view.set("notice", noticeView(message, status == 200));
    // A page of rows at a time: a phone cannot lay out a whole day of entries. The table is
    // the schedule-table template's own output, which the page takes as it is.
    const int pages = std::max(1, int((times.count() + kRowsPerPage - 1) / kRowsPerPage));
    const int pageNo = std::clamp(c.arg(QStringLiteral("page")).toInt(), 1, pages);
    const QString table = c.s.tables->table(times, params, library.musicLib(), pageNo, [&] {
        return tableHtml(times, params, library.musicLib(), pageNo, pages);
    });
    view.set("table", table.toStdString());
    c.page(status, QStringLiteral("定时时间列表"), QStringLiteral("schedule"), view);
}

} // namespace

void schedulePage(Ctx& c)
{
    render(c, 200, doneTexts().value(c.arg(QStringLiteral("done"))), std::nullopt);
}

void scheduleSave(Ctx& c)
{
    // The listed tracks, then the ticked ones, go in as one pick into an empty list.
    EntryEditor e = fromForm(c);
    e.tracks += valuesInOrder(c, QStringLiteral("track"));
    const auto time = parseFormTime(e.time);
    if (!time)
        return render(c, 400, QStringLiteral("时间格式不正确（时:分:秒）。"), e);
    if (e.repeat.size() > 2)
        return render(c, 400, QStringLiteral("循环次数最多两位数字。"), e);
    EntryDraft draft;
    draft.time = *time;
    draft.repeatText = e.repeat;
    draft.playMode = PlayMode(e.mode);
    draft.dayKind = DayKind(e.kind);
    draft.weekMask = e.week;
    draft.monthMask = e.month;
    draft.exempt = e.exempt;
    if (draft.dayKind == DayKind::FixedDate) {
        draft.fixedDate = QDate::fromString(e.date, QStringLiteral("yyyy-MM-dd"));
        if (!draft.fixedDate.isValid())
            return render(c, 400, QStringLiteral("请选择日期。"), e);
    }

    std::unique_lock lock(*c.s.data);
    const QString file = c.s.folder.timeMusicList();
    storage::WriteLock writers(file);
    if (!writers.isHeld())
        return lock.unlock(), render(c, 503, writers.error(), e);
    Library library(c.s.folder);
    library.load();
    if (const QString refusal = checkTracks(e.tracks, library, draft); !refusal.isEmpty())
        return lock.unlock(), render(c, 400, refusal, e);
    if (const auto refusal = checkSave(draft))
        return lock.unlock(), render(c, 400, refusal->text, e);

    StoredEntry entry = buildStoredEntry(draft);
    ScheduleFile schedule(file);
    bool moved = false;
    if (!e.orig.isEmpty()) {
        // A changed entry keeps whether it was switched on; one whose time changed moves.
        if (const auto old = schedule.entryAt(e.orig))
            entry.time = entry.time.withEnabled(TimeValue{old->value}.enabled());
        moved = e.orig.compare(entry.key, Qt::CaseInsensitive) != 0;
    }
    // The new lines and the old ones' removal in one write; a moved entry keeps its zones.
    if (!schedule.saveMoved(moved ? e.orig : QString(), entry.key, entry.time, entry.params))
        return lock.unlock(), render(c, 503, schedule.lastError(), e);
    // A move names both times: the journal alone tells which bell went where.
    c.journal(entry.key, moved ? QStringLiteral("schedule move %1 to %2 %3 %4")
                                     .arg(e.orig, entry.key, entry.time.raw, entry.params.toString())
                               : QStringLiteral("schedule save %1 %2 %3")
                                     .arg(entry.key, entry.time.raw, entry.params.toString()));
    c.redirect(QStringLiteral("/schedule?done=saved"));
}

void scheduleEdit(Ctx& c)
{
    // The track list's buttons post the whole editor here: the list changes, nothing is stored,
    // and the editor comes back with every other field as it was typed.
    EntryEditor e = fromForm(c);
    const qsizetype count = e.tracks.size();
    auto index = [&](const char* name) {
        bool ok = false;
        const int i = c.arg(QLatin1String(name)).toInt(&ok);
        return ok && i >= 0 && i < count ? i : -1;
    };
    if (const int i = index("up"); i > 0)
        e.tracks.swapItemsAt(i, i - 1);
    else if (const int i = index("down"); i >= 0 && i + 1 < count)
        e.tracks.swapItemsAt(i, i + 1);
    else if (const int i = index("remove"); i >= 0)
        e.tracks.removeAt(i);
    else if (c.has(QStringLiteral("clear")))
        e.tracks.clear();
    const QStringList ticked = valuesInOrder(c, QStringLiteral("track"));
    if (!ticked.isEmpty()) {
        Library library(c.s.folder);
        {
            std::shared_lock lock(*c.s.data);
            library.load();
        }
        EntryDraft draft;
        if (const QString refusal = checkTracks(e.tracks + ticked, library, draft); !refusal.isEmpty())
            return render(c, 400, refusal, e);
        e.tracks += ticked;
    }
    render(c, 200, QString(), e);
}

void scheduleDeleteAsk(Ctx& c)
{
    const QString key = c.arg(QStringLiteral("key"));
    std::shared_lock lock(*c.s.data);
    const ScheduleFile schedule(c.s.folder.timeMusicList());
    const auto entry = schedule.entryAt(key);
    if (!entry)
        return c.refuse(404, QStringLiteral("没有该定时时间。"));
    Library library(c.s.folder);
    library.load();
    QStringList names;
    for (const QString& n : TimeValue{entry->value}.tracks())
        names << trackName(library.musicLib().value(n));
    lock.unlock();
    View view;
    view.set("key", text(key));
    view.set("link", text(QString::fromLatin1(QUrl::toPercentEncoding(key))));
    view.set("tracks", text(names.join(u',')));
    c.page(200, QStringLiteral("删除定时时间"), QStringLiteral("schedule-delete"), view);
}

void scheduleToggle(Ctx& c)
{
    const QString key = c.arg(QStringLiteral("key"));
    const bool on = c.arg(QStringLiteral("on")) == u"1";
    std::unique_lock lock(*c.s.data);
    const QString file = c.s.folder.timeMusicList();
    ScheduleFile schedule(file);
    const ScheduleFile::Toggle done = schedule.setEnabled(key, on);
    if (done == ScheduleFile::Toggle::Missing)
        return c.refuse(404, QStringLiteral("没有该定时时间。"));
    if (done == ScheduleFile::Toggle::Failed)
        return c.refuse(503, schedule.lastError());
    c.journal(key, on ? QStringLiteral("schedule enable") : QStringLiteral("schedule disable"));
    c.redirect(on ? QStringLiteral("/schedule?done=on") : QStringLiteral("/schedule?done=off"));
}

void scheduleDelete(Ctx& c)
{
    const QString key = c.arg(QStringLiteral("key"));
    std::unique_lock lock(*c.s.data);
    const QString file = c.s.folder.timeMusicList();
    ScheduleFile schedule(file);
    const ScheduleFile::Toggle done = schedule.removeExisting(key);
    if (done == ScheduleFile::Toggle::Missing)
        return c.refuse(404, QStringLiteral("没有该定时时间。"));
    if (done == ScheduleFile::Toggle::Failed)
        return c.refuse(503, schedule.lastError());
    c.journal(key, QStringLiteral("schedule delete"));
    c.redirect(QStringLiteral("/schedule?done=deleted"));
}

void scheduleRing(Ctx& c)
{
    const QString key = c.arg(QStringLiteral("key"));
    if (!c.s.ring)
        return c.refuse(503, QStringLiteral("此处不能试听。"));
    const QString why = c.s.ring(key, c.user.name);
    if (!why.isEmpty())
        return c.refuse(409, why);
    c.journal(key, QStringLiteral("test ring"));
    c.redirect(QStringLiteral("/schedule?done=ring"));
}

} // namespace lq::web
