// The schedule page's editor: an entry as stored or as posted, and what the template shows of it.
#include "web/pages/EntryEditor.h"

#include "library/core/Library.h"
#include "playback/core/Zones.h"
#include "schedule/core/EntryRouting.h"
#include "schedule/core/EntryRules.h"
#include "schedule/core/ScheduleEntry.h"

#include <algorithm>

namespace lq::web {

namespace {

// Builds one option row per caption, with values counting up from firstValue. The modes start at 1
// (顺序 1, 随机 2) and the kinds at 0 (每日 0 … 临时一次 4). Only the row whose value equals chosen is
// selected, so an out-of-range chosen leaves none selected.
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

} // namespace

std::optional<QTime> parseFormTime(const QString& text)
{
    // Each format is tried in turn on the trimmed text, and the first one that gives a valid time
    // wins. For example, "8:05" fails both second-bearing formats, then matches "H:mm" as
    // 08:05:00. Text that no format reads gives nullopt.
    for (const char* format : {"H:mm:ss", "HH:mm:ss", "H:mm", "HH:mm"}) {
        const QTime t = QTime::fromString(text.trimmed(), QLatin1String(format));
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

// The stored key serves as both orig and the shown time. A params line without a play mode or day
// kind falls back to mode 1 and kind 0.
EntryEditor fromStored(const QString& key, const QString& value, const QString& paramsLine,
                       const EntryRouting& routing)
{
    EntryEditor e;
    e.orig = key;
    e.time = key;
    const TimeValue v{value};
    const TimeParams p = TimeParams::parse(paramsLine);
    e.repeat = p.repeatText();
    e.tracks = v.tracks();
    e.mode = p.playMode().value_or(1);
    e.kind = p.dayKind().value_or(0);
    // The day parameter is taken only when its length fits the kind: 7 for weekly, 31 for monthly.
    // Otherwise the all-zero defaults stay, keeping the lengths that editorView's per-day lookups
    // rely on.
    if (e.kind == 1 && p.dayParam().size() == 7)
        e.week = p.dayParam();
    if (e.kind == 2 && p.dayParam().size() == 31)
        e.month = p.dayParam();
    if (e.kind == 3)
        e.date = p.dayParam();
    // Only the exact text "1" marks the entry exempt.
    e.exempt = v.exemptFlag() == u"1";
    e.zones = routing.zones;
    // The volume is held as text, like a typed one; routingOf turns it back into a number and
    // checks it.
    e.volume = QString::number(routing.volume);
    return e;
}

// The reversal matters because the track list's order is its play order. The same number may
// appear several times.
QStringList valuesInOrder(const Ctx& c, const QString& name)
{
    QStringList values = c.form.values(name);
    std::reverse(values.begin(), values.end()); // QMultiMap gives the newest first
    return values;
}

EntryEditor fromForm(const Ctx& c)
{
    EntryEditor e;
    e.orig = c.arg(QStringLiteral("orig"));
    e.time = c.arg(QStringLiteral("time"));
    e.repeat = c.arg(QStringLiteral("repeat"));
    e.tracks = valuesInOrder(c, QStringLiteral("list"));
    // Any mode other than "2", including a missing one, is taken as 1.
    e.mode = c.arg(QStringLiteral("mode")) == u"2" ? 2 : 1;
    // The kind is clamped to 0..4: "9" becomes 4, and text that is not a number becomes 0.
    e.kind = qBound(0, c.arg(QStringLiteral("kind")).toInt(), 4);
    // Each ticked value n in range sets position n-1 of the all-zero string, so days 1 and 5 give
    // "1000100". Values out of range or not numeric are skipped, and repeats change nothing.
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
    // The posted zone names are joined with commas, so that they go through the same parser as a
    // stored zone list.
    e.zones = EntryRouting::parseZones(valuesInOrder(c, QStringLiteral("zone")).join(u','));
    e.volume = c.arg(QStringLiteral("volume")).trimmed();
    // Set by the field's presence alone: an empty volume still counts as routed and is then
    // refused by routingOf.
    e.routed = c.has(QStringLiteral("volume"));
    return e;
}

QString trackName(const QString& path)
{
    return isFolderPath(path) ? folderNameOf(path) : fileNameOf(path);
}

// Each number is looked up in the library, and the first unknown number is refused by name. Type 1
// is a file and type 2 a folder. The first switch between types is handed to checkAddTracks, and
// its refusal text, or empty, is returned. Draft lines are appended as the walk goes, so a refusal
// can leave draft partly filled. An empty list changes nothing and returns empty.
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
    // After the walk, the whole list's type and folder count are checked once. The list's kind is
    // recorded only if that check passes.
    if (type != 0) {
        if (const auto refusal = checkAddTracks(0, 1, type, folders))
            return refusal->text;
        draft.musicType = type;
    }
    return {};
}

std::optional<EntryRouting> routingOf(const EntryEditor& e, const QStringList& zoneNames, QString& refusal)
{
    EntryRouting routing;
    bool number = false;
    // Text that is not a whole number, such as "" or "abc", fails; so do -1 and any value above
    // kFullVolume.
    routing.volume = e.volume.toInt(&number);
    if (!number || routing.volume < 0 || routing.volume > EntryRouting::kFullVolume) {
        refusal = QStringLiteral("音量须为 0 到 100 的整数。");
        return std::nullopt;
    }
    for (const QString& name : e.zones) {
        // 全部 ticked alongside others still means every zone: it is the default, not a zone.
        if (name == Zones::allZones())
            return routing.zones.clear(), routing;
        // The first name not defined now refuses the whole routing. An empty zone list gives a
        // routing with no zones.
        if (!zoneNames.contains(name)) {
            refusal = QStringLiteral("没有分区“%1”。").arg(name);
            return std::nullopt;
        }
        routing.zones << name;
    }
    return routing;
}

View editorView(const EntryEditor& e, const Library& library, const QStringList& zoneNames)
{
    View v;
    // A new entry is headed 添加; a stored one is headed 修改 followed by its key.
    v.set("heading", text(e.orig.isEmpty() ? QStringLiteral("添加") : QStringLiteral("修改 ") + e.orig));
    v.set("orig", text(e.orig));
    v.set("stored", !e.orig.isEmpty());
    const auto t = parseFormTime(e.time);
    // A time that parses is shown normalised, so "8:00" shows as 08:00:00. One that does not parse
    // is shown as typed, so the user can see what was refused.
    v.set("time", text(t ? t->toString(QStringLiteral("HH:mm:ss")) : e.time));
    v.set("repeat", text(e.repeat));
    View listed = list();
    // Each row keeps its position, so a number listed twice gives two rows. A number the library
    // no longer has stays in the list under a placeholder name rather than being dropped.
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
    // Only rows whose number the library can resolve to a path are offered for picking.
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
        // at(d - 1) relies on week being 7 characters and month 31; fromStored and fromForm both
        // keep those lengths.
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
    // The defined zones, then any the entry names that is no longer defined: shown ticked, so
    // that a save neither drops it unseen nor keeps it unseen (the save refuses it).
    QStringList shown = zoneNames;
    for (const QString& name : e.zones)
        if (!shown.contains(name) && name != Zones::allZones())
            shown << name;
    // A box is ticked when the entry names that zone, and marked missing when the zone is not
    // defined now.
    View zones = list();
    for (const QString& name : shown) {
        View box;
        box.set("name", text(name));
        box.set("checked", e.zones.contains(name));
        box.set("missing", !zoneNames.contains(name));
        zones.push_back(box);
    }
    // False when no zones are defined and the entry names none besides 全部, since 全部 is never shown
    // as a box.
    v.set("zoned", !shown.isEmpty());
    v.set("zones", zones);
    v.set("volume", text(e.volume));
    return v;
}

} // namespace lq::web
