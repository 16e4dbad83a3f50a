#pragma once

#include "web/server/Context.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

namespace lq {
class Library;
struct EntryDraft;
struct EntryRouting;
} // namespace lq

namespace lq::web {

// What the editor shows: a stored entry, a posted form, or the defaults of a new entry.
struct EntryEditor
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
    QStringList zones;                      // the zones it rings in; none: every zone (全部)
    QString volume = QStringLiteral("100"); // percent, as typed
    // Whether the form had the zone and volume fields: one made without them (a page loaded
    // before they were offered) leaves the entry's stored routing as it is.
    bool routed = true;
};

// A stored entry in the editor.
EntryEditor fromStored(const QString& key, const QString& value, const QString& paramsLine,
                       const EntryRouting& routing);
// The editor as posted. Its track list is the ordered list (`list`, one field a line, the
// same number as often as it is listed); the ticked library rows (`track`) are not in it yet.
EntryEditor fromForm(const Ctx& c);
// The editor's fields for the schedule template; `zoneNames` are the zones defined now.
View editorView(const EntryEditor& e, const Library& library, const QStringList& zoneNames);
// The entry's zones and volume as the editor holds them, checked as the companion's
// `schedule add --zones --volume` checks them: every zone defined now, the volume a whole number
// from 0 to 100. The refusal's text in `refusal` when they are not.
std::optional<EntryRouting> routingOf(const EntryEditor& e, const QStringList& zoneNames, QString& refusal);

// "H:mm:ss", "HH:mm:ss", "H:mm" or "HH:mm".
std::optional<QTime> parseFormTime(const QString& text);
// The values of a field posted several times, in the order the form sent them.
QStringList valuesInOrder(const Ctx& c, const QString& name);
// What the list shows of a library path: a file's name, a folder's own name.
QString trackName(const QString& path);
// The editor's add checks over a whole track list, as if it were picked in one go into an
// empty list: files and a folder never together, at most one folder. Fills `draft` with the
// number=name lines and the list's kind; the refusal's text, or empty.
QString checkTracks(const QStringList& tracks, const Library& library, EntryDraft& draft);

} // namespace lq::web
