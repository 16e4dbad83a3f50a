// The schedule: the timetable chosen, its list, the editor with the window's checks and
// messages, the actions on one entry (enable, disable, delete, test ring) and the clearing of
// the whole timetable.
#include "web/pages/Pages.h"

#include "calendar/core/CalendarText.h"
#include "library/core/Library.h"
#include "playback/core/Zones.h"
#include "schedule/core/EntryRules.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"
#include "storage/files/WriteLock.h"
#include "storage/ini/IniStore.h"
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
                                           {QStringLiteral("cleared"), QStringLiteral("已清空。")},
                                           {QStringLiteral("ring"), QStringLiteral("试听已开始。")}};
    return t;
}

// The timetable a request acts on: `tt`, the default when it is not given.
struct Chosen
{
    QString name;
    QString path;

    bool isDefault() const { return name == calendar::defaultTimetable(); }
    // The schedule page's address for this timetable, with `query` ("done=saved") added.
    QString url(const QString& query = QString()) const
    {
        QStringList parts;
        if (!isDefault())
            parts << QStringLiteral("tt=") + QString::fromLatin1(QUrl::toPercentEncoding(name));
        if (!query.isEmpty())
            parts << query;
        return parts.isEmpty() ? QStringLiteral("/schedule")
                               : QStringLiteral("/schedule?") + parts.join(u'&');
    }
    // What the journal adds to a change of a named timetable, so that it tells which one.
    QString journalSuffix() const { return isDefault() ? QString() : QStringLiteral(" timetable ") + name; }
};

// The chosen timetable; nullopt (and the request refused) when there is no such timetable: a
// change must never land in another timetable than the one the form was made for.
std::optional<Chosen> chosen(Ctx& c)
{
    QString name = c.arg(QStringLiteral("tt"));
    if (name.isEmpty())
        name = calendar::defaultTimetable();
    const Timetables timetables(c.s.folder);
    if (!timetables.exists(name)) {
        c.refuse(404, QStringLiteral("没有作息表“%1”。").arg(name));
        return std::nullopt;
    }
    return Chosen{name, timetables.pathOf(name)};
}

// The chooser's options: the default first, then the named timetables as the folder holds them.
View timetableChoices(const ProgramFolder& folder, const QString& current)
{
    View rows = list();
    for (const QString& name : QStringList{calendar::defaultTimetable()} + Timetables(folder).names()) {
        View row;
        row.set("name", text(name));
        row.set("selected", name == current);
        rows.push_back(row);
    }
    return rows;
}

// The names of the zones Config.ini defines now.
QStringList zoneNames(const ProgramFolder& folder)
{
    QStringList names;
    for (const Zone& zone : Zones(folder.config()).list())
        names << zone.name;
    return names;
}

// The list's table for one page, with the links to the other pages: made from the timetable's
// name (its links carry it) and the lists alone, so that it can be kept while they stay the same.
QString tableHtml(const Chosen& tt, const ScheduleTableCache::Lists& lists, int pageNo, int pages)
{
    const NameValueList& times = lists.times;
    View rows = list();
    const int first = (pageNo - 1) * kRowsPerPage;
    for (int i = first; i < times.count() && i < first + kRowsPerPage; ++i) {
        const QString key = times.nameAt(i);
        const TimeValue v{times.valueAt(i)};
        const TimeParams p = TimeParams::parse(lists.params.value(key));
        QStringList names;
        for (const QString& n : v.tracks())
            names << trackName(lists.library.value(n));
        const QStringList zones = EntryRouting::parseZones(lists.zones.value(key));
        View row;
        row.set("enabled", v.enabled());
        row.set("link",
                text(tt.url(QStringLiteral("edit=") + QString::fromLatin1(QUrl::toPercentEncoding(key)))));
        row.set("key", text(key));
        row.set("tracks", text(names.join(u',')));
        row.set("repeat", text(p.repeatText()));
        row.set("type", text(display::musicTypeName(p.type().value_or(0))));
        row.set("mode", text(display::playModeName(p.playMode().value_or(0))));
        row.set("kind", text(display::playDateName(p.dayKind().value_or(-1))));
        row.set("days", text(display::playDateText(p.dayKind().value_or(-1), p.dayParam())));
        row.set("exempt", text(display::yesNoName(v.exemptFlag())));
        row.set("zones", text(zones.isEmpty() ? Zones::allZones() : zones.join(u',')));
        row.set("volume", number(EntryRouting::parseVolume(lists.volumes.value(key))));
        rows.push_back(row);
    }
    View view;
    view.set("rows", rows);
    view.set("paged", pages > 1);
    view.set("page", number(pageNo));
    view.set("pages", number(pages));
    view.set("count", number(times.count()));
    if (pageNo > 1)
        view.set("previous", text(tt.url(QStringLiteral("page=%1").arg(pageNo - 1))));
    if (pageNo < pages)
        view.set("next", text(tt.url(QStringLiteral("page=%1").arg(pageNo + 1))));
    return render(QStringLiteral("schedule-table"), view);
}

void render(Ctx& c, const Chosen& tt, int status, const QString& message,
            const std::optional<EntryEditor>& posted)
{
    std::shared_lock lock(*c.s.data);
    Library library(c.s.folder);
    library.load();
    const ScheduleFile schedule(tt.path);
    const ScheduleTableCache::Lists lists{schedule.entries(), schedule.params(), schedule.zonesLines(),
                                          schedule.volumeLines(), library.musicLib()};
    const NameValueList& times = lists.times;
    EntryEditor editor;
    if (posted) {
        editor = *posted;
    } else if (const QString key = c.arg(QStringLiteral("edit")); !key.isEmpty() && times.contains(key)) {
        const EntryRouting routing{EntryRouting::parseZones(lists.zones.value(key)),
                                   EntryRouting::parseVolume(lists.volumes.value(key))};
        editor = fromStored(key, times.value(key), lists.params.value(key), routing);
    }
    View view = editorView(editor, library, zoneNames(c.s.folder));
    view.set("tt", text(tt.name));
    view.set("timetables", timetableChoices(c.s.folder, tt.name));
    if (!message.isEmpty())
        view.set("notice", noticeView(message, status == 200));
    // A page of rows at a time: a phone cannot lay out a whole day of entries. The table is
    // the schedule-table template's own output, which the page takes as it is.
    const int pages = std::max(1, int((times.count() + kRowsPerPage - 1) / kRowsPerPage));
    const int pageNo = std::clamp(c.arg(QStringLiteral("page")).toInt(), 1, pages);
    const QString table =
        c.s.tables->table(tt.name, lists, pageNo, [&] { return tableHtml(tt, lists, pageNo, pages); });
    view.set("table", table.toStdString());
    c.page(status, QStringLiteral("定时时间列表"), QStringLiteral("schedule"), view);
}

} // namespace

void schedulePage(Ctx& c)
{
    const auto tt = chosen(c);
    if (!tt)
        return;
    render(c, *tt, 200, doneTexts().value(c.arg(QStringLiteral("done"))), std::nullopt);
}

void scheduleSave(Ctx& c)
{
    const auto tt = chosen(c);
    if (!tt)
        return;
    // The listed tracks, then the ticked ones, go in as one pick into an empty list.
    EntryEditor e = fromForm(c);
    e.tracks += valuesInOrder(c, QStringLiteral("track"));
    const auto time = parseFormTime(e.time);
    if (!time)
        return render(c, *tt, 400, QStringLiteral("时间格式不正确（时:分:秒）。"), e);
    if (e.repeat.size() > 2)
        return render(c, *tt, 400, QStringLiteral("循环次数最多两位数字。"), e);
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
            return render(c, *tt, 400, QStringLiteral("请选择日期。"), e);
    }

    std::unique_lock lock(*c.s.data);
    // The library's numbers are checked and used under its file's lock; the entry goes into the
    // chosen timetable's file, which the schedule locks for its own write.
    storage::WriteLock writers(c.s.folder.timeMusicList());
    if (!writers.isHeld())
        return lock.unlock(), render(c, *tt, 503, writers.error(), e);
    Library library(c.s.folder);
    library.load();
    if (const QString refusal = checkTracks(e.tracks, library, draft); !refusal.isEmpty())
        return lock.unlock(), render(c, *tt, 400, refusal, e);
    if (const auto refusal = checkSave(draft))
        return lock.unlock(), render(c, *tt, 400, refusal->text, e);
    QString routingRefusal;
    std::optional<EntryRouting> routing;
    if (e.routed) {
        routing = routingOf(e, zoneNames(c.s.folder), routingRefusal);
        if (!routing)
            return lock.unlock(), render(c, *tt, 400, routingRefusal, e);
    }

    StoredEntry entry = buildStoredEntry(draft);
    ScheduleFile schedule(tt->path);
    bool moved = false;
    if (!e.orig.isEmpty()) {
        // A changed entry keeps whether it was switched on; one whose time changed moves.
        if (const auto old = schedule.entryAt(e.orig))
            entry.time = entry.time.withEnabled(TimeValue{old->value}.enabled());
        moved = e.orig.compare(entry.key, Qt::CaseInsensitive) != 0;
    }
    // The new lines and the old ones' removal in one write, the zones and volume with them (or,
    // from a form without them, those stored moved along).
    if (!schedule.saveMoved(moved ? e.orig : QString(), entry.key, entry.time, entry.params, routing))
        return lock.unlock(), render(c, *tt, 503, schedule.lastError(), e);
    // A move names both times: the journal alone tells which bell went where.
    const QString what = moved ? QStringLiteral("schedule move %1 to %2 %3 %4")
                                     .arg(e.orig, entry.key, entry.time.raw, entry.params.toString())
                               : QStringLiteral("schedule save %1 %2 %3")
                                     .arg(entry.key, entry.time.raw, entry.params.toString());
    QString where;
    if (routing)
        where = QStringLiteral(" zones %1 volume %2")
                    .arg(routing->zones.isEmpty() ? Zones::allZones() : routing->zonesText())
                    .arg(routing->volume);
    c.journal(entry.key, what + where + tt->journalSuffix());
    c.redirect(tt->url(QStringLiteral("done=saved")));
}

void scheduleEdit(Ctx& c)
{
    // The track list's buttons post the whole editor here: the list changes, nothing is stored,
    // and the editor comes back with every other field as it was typed.
    const auto tt = chosen(c);
    if (!tt)
        return;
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
            return render(c, *tt, 400, refusal, e);
        e.tracks += ticked;
    }
    render(c, *tt, 200, QString(), e);
}

void scheduleDeleteAsk(Ctx& c)
{
    const auto tt = chosen(c);
    if (!tt)
        return;
    const QString key = c.arg(QStringLiteral("key"));
    std::shared_lock lock(*c.s.data);
    const ScheduleFile schedule(tt->path);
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
    view.set("tracks", text(names.join(u',')));
    view.set("tt", text(tt->name));
    view.set("back",
             text(tt->url(QStringLiteral("edit=") + QString::fromLatin1(QUrl::toPercentEncoding(key)))));
    c.page(200, QStringLiteral("删除定时时间"), QStringLiteral("schedule-delete"), view);
}

void scheduleToggle(Ctx& c)
{
    const QString key = c.arg(QStringLiteral("key"));
    const bool on = c.arg(QStringLiteral("on")) == u"1";
    const auto tt = chosen(c);
    if (!tt)
        return;
    std::unique_lock lock(*c.s.data);
    ScheduleFile schedule(tt->path);
    const ScheduleFile::Toggle done = schedule.setEnabled(key, on);
    if (done == ScheduleFile::Toggle::Missing)
        return c.refuse(404, QStringLiteral("没有该定时时间。"));
    if (done == ScheduleFile::Toggle::Failed)
        return c.refuse(503, schedule.lastError());
    c.journal(key, (on ? QStringLiteral("schedule enable") : QStringLiteral("schedule disable")) +
                       tt->journalSuffix());
    c.redirect(tt->url(on ? QStringLiteral("done=on") : QStringLiteral("done=off")));
}

void scheduleDelete(Ctx& c)
{
    const QString key = c.arg(QStringLiteral("key"));
    const auto tt = chosen(c);
    if (!tt)
        return;
    std::unique_lock lock(*c.s.data);
    ScheduleFile schedule(tt->path);
    const ScheduleFile::Toggle done = schedule.removeExisting(key);
    if (done == ScheduleFile::Toggle::Missing)
        return c.refuse(404, QStringLiteral("没有该定时时间。"));
    if (done == ScheduleFile::Toggle::Failed)
        return c.refuse(503, schedule.lastError());
    c.journal(key, QStringLiteral("schedule delete") + tt->journalSuffix());
    c.redirect(tt->url(QStringLiteral("done=deleted")));
}

void scheduleClearAsk(Ctx& c)
{
    const auto tt = chosen(c);
    if (!tt)
        return;
    qsizetype count = 0;
    {
        std::shared_lock lock(*c.s.data);
        count = ScheduleFile(tt->path).entries().count();
    }
    View view;
    view.set("tt", text(tt->name));
    view.set("count", number(count));
    view.set("back", text(tt->url()));
    c.page(200, QStringLiteral("清空定时时间"), QStringLiteral("schedule-clear"), view);
}

void scheduleClear(Ctx& c)
{
    const auto tt = chosen(c);
    if (!tt)
        return;
    // Only the question's own form says it was answered: a post from anywhere else that lacks
    // it empties nothing.
    if (c.arg(QStringLiteral("confirm")) != u"1")
        return c.refuse(400, QStringLiteral("请先确认清空。"));
    std::unique_lock lock(*c.s.data);
    ScheduleFile schedule(tt->path);
    const qsizetype count = schedule.entries().count();
    if (!schedule.clear())
        return c.refuse(503, schedule.lastError());
    c.journal(QString(), QStringLiteral("schedule clear %1 entries").arg(count) + tt->journalSuffix());
    c.redirect(tt->url(QStringLiteral("done=cleared")));
}

void scheduleRing(Ctx& c)
{
    const QString key = c.arg(QStringLiteral("key"));
    // The entry of the timetable the page shows, which need not be the one today rings.
    const auto tt = chosen(c);
    if (!tt)
        return;
    if (!c.s.ring)
        return c.refuse(503, QStringLiteral("此处不能试听。"));
    const QString why = c.s.ring(key, tt->name, c.user.name);
    if (!why.isEmpty())
        return c.refuse(409, why);
    c.journal(key, QStringLiteral("test ring") + tt->journalSuffix());
    c.redirect(tt->url(QStringLiteral("done=ring")));
}

} // namespace lq::web
