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

Editor fromForm(const Ctx& c)
{
    Editor e;
    e.orig = c.arg(QStringLiteral("orig"));
    e.time = c.arg(QStringLiteral("time"));
    e.repeat = c.arg(QStringLiteral("repeat"));
    e.tracks = c.form.values(QStringLiteral("track"));
    std::reverse(e.tracks.begin(), e.tracks.end()); // QMultiMap gives the newest first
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

QString checked(bool on)
{
    return on ? QStringLiteral(" checked") : QString();
}

QString selected(bool on)
{
    return on ? QStringLiteral(" selected") : QString();
}

QString editorHtml(const Ctx& c, const Editor& e, const Library& library)
{
    QString h = QStringLiteral("<h2 id=\"editor\">%1</h2><form method=\"post\" action=\"/schedule/save\" id=\"entry\">")
                    .arg(e.orig.isEmpty() ? QStringLiteral("添加") : QStringLiteral("修改 ") + escape(e.orig));
    h += formTokenField(c.pageUser);
    h += QStringLiteral("<input type=\"hidden\" name=\"orig\" value=\"%1\">").arg(escape(e.orig));
    const auto t = parseFormTime(e.time);
    h += QStringLiteral("<p><label>时间：<input type=\"time\" step=\"1\" name=\"time\" id=\"time\" value=\"%1\" "
                        "required></label> <label>循环次数：<input name=\"repeat\" id=\"repeat\" maxlength=\"2\" "
                        "size=\"3\" value=\"%2\"></label></p>")
             .arg(t ? t->toString(QStringLiteral("HH:mm:ss")) : escape(e.time), escape(e.repeat));
    h += QStringLiteral("<fieldset><legend>选择该时间段歌曲铃声：</legend>");
    if (library.rows().isEmpty())
        h += QStringLiteral("<p>音频库为空。</p>");
    for (const Library::Row& r : library.rows()) {
        if (!library.musicLib().contains(r.number))
            continue;
        h += QStringLiteral("<label><input type=\"checkbox\" name=\"track\" value=\"%1\"%2> %1=%3%4</label><br>")
                 .arg(escape(r.number), checked(e.tracks.contains(r.number)), escape(r.name),
                      r.type == u"目录" ? QStringLiteral("（目录）") : QString());
    }
    h += QStringLiteral("</fieldset><fieldset><legend>播放参数</legend><p><label>播放方式：<select name=\"mode\">"
                        "<option value=\"1\"%1>顺序</option><option value=\"2\"%2>随机</option></select></label> ")
             .arg(selected(e.mode == 1), selected(e.mode == 2));
    h += QStringLiteral("<label>播放日类型：<select name=\"kind\" id=\"kind\">");
    const QStringList kinds{QStringLiteral("每日"), QStringLiteral("每周"), QStringLiteral("每月"),
                            QStringLiteral("指定日期"), QStringLiteral("临时一次")};
    for (int i = 0; i < kinds.size(); ++i)
        h += QStringLiteral("<option value=\"%1\"%2>%3</option>").arg(i).arg(selected(e.kind == i), kinds.at(i));
    h += QStringLiteral("</select></label> <label><input type=\"checkbox\" name=\"exempt\" value=\"1\"%1> 排除节假日"
                        "</label></p>")
             .arg(checked(e.exempt));
    h += QStringLiteral("<p class=\"days\">周工作日设置（每周）：");
    for (int d = 1; d <= 7; ++d)
        h += QStringLiteral("<label><input type=\"checkbox\" name=\"week\" value=\"%1\"%2>%3</label>")
                 .arg(d)
                 .arg(checked(e.week.at(d - 1) == u'1'), display::weekDayName(d));
    h += QStringLiteral("</p><p class=\"days\">月份工作日设置（每月）：");
    for (int d = 1; d <= 31; ++d)
        h += QStringLiteral("<label><input type=\"checkbox\" name=\"day\" value=\"%1\"%2>%1</label>")
                 .arg(d)
                 .arg(checked(e.month.at(d - 1) == u'1'));
    h += QStringLiteral("</p><p><label>日期（指定日期）：<input type=\"date\" name=\"date\" value=\"%1\"></label></p>")
             .arg(escape(e.date));
    h += QStringLiteral("</fieldset><p><button type=\"submit\" id=\"save\">保存</button></p></form>");
    if (!e.orig.isEmpty()) {
        const QList<std::pair<QString, QString>> key{{QStringLiteral("key"), e.orig}};
        h += QStringLiteral("<p>");
        h += postButton(c.pageUser, QStringLiteral("/schedule/ring"), QStringLiteral("试听"), key) + u' ';
        h += postButton(c.pageUser, QStringLiteral("/schedule/toggle"), QStringLiteral("启用"),
                        key + QList<std::pair<QString, QString>>{{QStringLiteral("on"), QStringLiteral("1")}}) + u' ';
        h += postButton(c.pageUser, QStringLiteral("/schedule/toggle"), QStringLiteral("停用"),
                        key + QList<std::pair<QString, QString>>{{QStringLiteral("on"), QStringLiteral("0")}}) + u' ';
        h += postButton(c.pageUser, QStringLiteral("/schedule/delete"), QStringLiteral("删除"), key);
        h += QStringLiteral("</p>");
    }
    return h;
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
    QString body = QStringLiteral("<div class=\"scroll\"><table id=\"schedule\"><tr>"
                                  "<th>时间</th><th>歌曲铃声</th><th>循环次数</th><th>类型</th><th>播放方式</th><th>播放日类型</th>"
                                  "<th>播放日类型具体参数</th><th>排除节假日</th></tr>");
    const int first = (pageNo - 1) * kRowsPerPage;
    for (int i = first; i < times.count() && i < first + kRowsPerPage; ++i) {
        const QString key = times.nameAt(i);
        const TimeValue v{times.valueAt(i)};
        const TimeParams p = TimeParams::parse(params.value(key));
        QStringList names;
        for (const QString& n : v.tracks()) {
            const QString path = musicLib.value(n);
            names << (isFolderPath(path) ? folderNameOf(path) : fileNameOf(path));
        }
        // Cell by cell: the texts are the file's, and one of them may hold "%1".
        body += v.enabled() ? QStringLiteral("<tr>") : QStringLiteral("<tr class=\"off\">");
        body += QStringLiteral("<td><a href=\"/schedule?edit=") + QString::fromLatin1(QUrl::toPercentEncoding(key)) +
                QStringLiteral("#editor\">") + escape(key) + QStringLiteral("</a></td>");
        for (const QString& cell : {names.join(u','), p.repeatText(), display::musicTypeName(p.type().value_or(0)),
                                    display::playModeName(p.playMode().value_or(0)),
                                    display::playDateName(p.dayKind().value_or(-1)),
                                    display::playDateText(p.dayKind().value_or(-1), p.dayParam()),
                                    display::yesNoName(v.exemptFlag())})
            body += QStringLiteral("<td>") + escape(cell) + QStringLiteral("</td>");
        body += QStringLiteral("</tr>");
    }
    body += QStringLiteral("</table></div>");
    if (pages > 1) {
        body += QStringLiteral("<p class=\"pages\">");
        if (pageNo > 1)
            body += QStringLiteral("<a href=\"/schedule?page=%1\">上一页</a> ").arg(pageNo - 1);
        body += QStringLiteral("第 %1 / %2 页（共 %3 条）").arg(pageNo).arg(pages).arg(times.count());
        if (pageNo < pages)
            body += QStringLiteral(" <a href=\"/schedule?page=%1\">下一页</a>").arg(pageNo + 1);
        body += QStringLiteral("</p>");
    }
    return body;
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
    QString body;
    if (!message.isEmpty())
        body += notice(message, status == 200 ? QStringLiteral("ok") : QStringLiteral("warning"));
    Editor editor;
    if (posted) {
        editor = *posted;
    } else if (const QString key = c.arg(QStringLiteral("edit")); !key.isEmpty() && times.contains(key)) {
        editor = fromStored(key, times.value(key), params.value(key));
    }
    body += QStringLiteral("<p><a href=\"#editor\">添加</a></p>");
    // A page of rows at a time: a phone cannot lay out a whole day of entries.
    const int pages = std::max(1, int((times.count() + kRowsPerPage - 1) / kRowsPerPage));
    const int pageNo = std::clamp(c.arg(QStringLiteral("page")).toInt(), 1, pages);
    body += c.s.tables->table(times, params, library.musicLib(), pageNo,
                              [&] { return tableHtml(times, params, library.musicLib(), pageNo, pages); });
    body += editorHtml(c, editor, library);
    c.html(status, QStringLiteral("定时时间列表"), body);
}

} // namespace

void schedulePage(Ctx& c)
{
    render(c, 200, doneTexts().value(c.arg(QStringLiteral("done"))), std::nullopt);
}

void scheduleSave(Ctx& c)
{
    const Editor e = fromForm(c);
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
    // The picked tracks go in as one pick into an empty list, with the editor's add checks.
    int type = 0;
    int folders = 0;
    for (const QString& n : e.tracks) {
        const QString path = library.musicLib().value(n);
        if (path.isEmpty())
            return lock.unlock(), render(c, 400, QStringLiteral("音频库中没有编号 %1。").arg(n), e);
        const int t = isFolderPath(path) ? 2 : 1;
        if (type != 0 && t != type) {
            const auto refusal = checkAddTracks(1, type, t, 1);
            return lock.unlock(), render(c, 400, refusal ? refusal->text : QString(), e);
        }
        type = t;
        folders += t == 2 ? 1 : 0;
        draft.tracks.append(n, t == 2 ? folderNameOf(path) : fileNameOf(path));
    }
    if (type != 0) {
        if (const auto refusal = checkAddTracks(0, 1, type, folders))
            return lock.unlock(), render(c, 400, refusal->text, e);
        draft.musicType = type;
    }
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
    // A move names both times: the journal alone tells which bell went where.
    c.journal(entry.key, moved ? QStringLiteral("schedule move %1 to %2 %3 %4")
                                     .arg(e.orig, entry.key, entry.time.raw, entry.params.toString())
                               : QStringLiteral("schedule save %1 %2 %3")
                                     .arg(entry.key, entry.time.raw, entry.params.toString()));
    c.redirect(QStringLiteral("/schedule?done=saved"));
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
