// The schedule: the list, the editor with the window's checks and messages, and the actions
// on one entry (enable, disable, delete, test ring).
#include "web/pages/Pages.h"

#include "library/core/Library.h"
#include "schedule/core/EntryRules.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/ScheduleFile.h"
#include "storage/ini/IniStore.h"
#include "storage/files/WriteLock.h"
#include "web/pages/ScheduleTableCache.h"

#include <QUrl>

#include <algorithm>

namespace lq::web {

namespace {

constexpr int kRowsPerPage = 200;

std::optional<QTime> parseFormTime(const QString& text)
{
    for (const char* format : {"H:mm:ss", "HH:mm:ss", "H:mm", "HH:mm"}) {
        const QTime t = QTime::fromString(text.trimmed(), QLatin1String(format));
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

// What the editor shows: a stored entry, a posted form, or the defaults of a new entry.
struct Editor
{
    QString orig; // key of the entry being changed; empty for a new one
    QString time = QStringLiteral("8:00:00");
    QString repeat = QStringLiteral("1");
    QStringList tracks;
    int mode = 1;
    int kind = 0;
    QString week = QStringLiteral("0000000");
    QString month = QString(31, u'0');
    QString date;
    bool exempt = false;
};

Editor fromStored(const QString& key, const QString& value, const QString& paramsLine)
{
    Editor e;
    e.orig = key;
    e.time = key;
    const TimeValue v{value};
    const TimeParams p = TimeParams::parse(paramsLine);
    e.repeat = p.repeatText();
    e.tracks = v.tracks();
    e.mode = p.playMode().value_or(1);
    e.kind = p.dayKind().value_or(0);
    if (e.kind == 1 && p.dayParam().size() == 7)
        e.week = p.dayParam();
    if (e.kind == 2 && p.dayParam().size() == 31)
        e.month = p.dayParam();
    if (e.kind == 3)
        e.date = p.dayParam();
    e.exempt = v.exemptFlag() == u"1";
    return e;
}

// The values of a field posted several times, in the order the form sent them.
QStringList valuesInOrder(const Ctx& c, const QString& name)
{
    QStringList values = c.form.values(name);
    std::reverse(values.begin(), values.end()); // QMultiMap gives the newest first
    return values;
}

// The editor as posted. Its track list is the ordered list (`list`, one field a line, the
// same number as often as it is listed); the ticked library rows (`track`) are not in it yet.
Editor fromForm(const Ctx& c)
{
    Editor e;
    e.orig = c.arg(QStringLiteral("orig"));
    e.time = c.arg(QStringLiteral("time"));
    e.repeat = c.arg(QStringLiteral("repeat"));
    e.tracks = valuesInOrder(c, QStringLiteral("list"));
    e.mode = c.arg(QStringLiteral("mode")) == u"2" ? 2 : 1;
    e.kind = qBound(0, c.arg(QStringLiteral("kind")).toInt(), 4);
    for (const QString& d : c.form.values(QStringLiteral("week"))) {
        const int n = d.toInt();
        if (n >= 1 && n <= 7)
            e.week[n - 1] = u'1';
    }
    for (const QString& d : c.form.values(QStringLiteral("day"))) {
        const int n = d.toInt();
        if (n >= 1 && n <= 31)
            e.month[n - 1] = u'1';
    }
    e.date = c.arg(QStringLiteral("date"));
    e.exempt = c.has(QStringLiteral("exempt"));
    return e;
}

QString trackName(const QString& path)
{
    return isFolderPath(path) ? folderNameOf(path) : fileNameOf(path);
}

// The editor's add checks over a whole track list, as if it were picked in one go into an
// empty list: files and a folder never together, at most one folder. Fills `draft` with the
// number=name lines and the list's kind; the refusal's text, or empty.
QString checkTracks(const QStringList& tracks, const Library& library, EntryDraft& draft)
{
    int type = 0;
    int folders = 0;
    for (const QString& n : tracks) {
        const QString path = library.musicLib().value(n);
        if (path.isEmpty())
            return QStringLiteral("音频库中没有编号 %1。").arg(n);
        const int t = isFolderPath(path) ? 2 : 1;
        if (type != 0 && t != type) {
            const auto refusal = checkAddTracks(1, type, t, 1);
            return refusal ? refusal->text : QString();
        }
        type = t;
        folders += t == 2 ? 1 : 0;
        draft.tracks.append(n, trackName(path));
    }
    if (type != 0) {
        if (const auto refusal = checkAddTracks(0, 1, type, folders))
            return refusal->text;
        draft.musicType = type;
    }
    return {};
}

View choices(const QStringList& captions, int chosen, int firstValue)
{
    View rows = list();
    for (int i = 0; i < captions.size(); ++i) {
        View row;
        row.set("value", number(firstValue + i));
        row.set("caption", text(captions.at(i)));
        row.set("selected", firstValue + i == chosen);
        rows.push_back(row);
    }
    return rows;
}

View editorView(const Editor& e, const Library& library)
{
    View v;
    v.set("heading", text(e.orig.isEmpty() ? QStringLiteral("添加") : QStringLiteral("修改 ") + e.orig));
    v.set("orig", text(e.orig));
    v.set("stored", !e.orig.isEmpty());
    const auto t = parseFormTime(e.time);
    v.set("time", text(t ? t->toString(QStringLiteral("HH:mm:ss")) : e.time));
    v.set("repeat", text(e.repeat));
    View listed = list();
    for (int i = 0; i < e.tracks.size(); ++i) {
        const QString path = library.musicLib().value(e.tracks.at(i));
        View row;
        row.set("index", number(i));
        row.set("number", text(e.tracks.at(i)));
        row.set("name", text(path.isEmpty() ? QStringLiteral("（音频库中没有）") : trackName(path)));
        listed.push_back(row);
    }
    v.set("list", listed);
    v.set("picked", !e.tracks.isEmpty());
    View rows = list();
    for (const Library::Row& r : library.rows()) {
        if (!library.musicLib().contains(r.number))
            continue;
        View row;
        row.set("number", text(r.number));
        row.set("name", text(r.name));
        row.set("folder", r.type == u"目录");
        rows.push_back(row);
    }
    v.set("library", rows);
    v.set("modes", choices({QStringLiteral("顺序"), QStringLiteral("随机")}, e.mode, 1));
    v.set("kinds", choices({QStringLiteral("每日"), QStringLiteral("每周"), QStringLiteral("每月"),
                            QStringLiteral("指定日期"), QStringLiteral("临时一次")},
                           e.kind, 0));
    v.set("exempt", e.exempt);
    View week = list();
    for (int d = 1; d <= 7; ++d) {
        View box;
        box.set("value", number(d));
        box.set("caption", text(display::weekDayName(d)));
        box.set("checked", e.week.at(d - 1) == u'1');
        week.push_back(box);
    }
    v.set("week", week);
    View month = list();
    for (int d = 1; d <= 31; ++d) {
        View box;
        box.set("value", number(d));
        box.set("checked", e.month.at(d - 1) == u'1');
        month.push_back(box);
    }
    v.set("month", month);
    v.set("date", text(e.date));
    return v;
}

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

void render(Ctx& c, int status, const QString& message, const std::optional<Editor>& posted)
{
    std::shared_lock lock(*c.s.data);
    const QString file = c.s.folder.timeMusicList();
    Library library(c.s.folder);
    library.load();
    const ScheduleFile schedule(file);
    const NameValueList times = schedule.entries();
    const NameValueList params = schedule.params();
    Editor editor;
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
    Editor e = fromForm(c);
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
    // The new lines land before the old ones go (all under the writers' lock held above): a
    // write refused halfway leaves the entry twice rather than not at all.
    if (!schedule.save(entry.key, entry.time, entry.params) || (moved && !schedule.remove(e.orig)))
        return lock.unlock(), render(c, 503, schedule.lastError(), e);
    c.journal(entry.key, QStringLiteral("schedule save %1 %2 %3").arg(entry.key, entry.time.raw, entry.params.toString()));
    c.redirect(QStringLiteral("/schedule?done=saved"));
}

void scheduleEdit(Ctx& c)
{
    // The track list's buttons post the whole editor here: the list changes, nothing is stored,
    // and the editor comes back with every other field as it was typed.
    Editor e = fromForm(c);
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
