// schedule list|add|remove|enable|disable|clear: the entries of a timetable (by default those of
// TimeMusicList.ini).
#include "calendar/core/CalendarText.h"
#include "cli/Command.h"
#include "library/core/Library.h"
#include "playback/core/Zones.h"
#include "schedule/core/EntryRules.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"

#include <QDir>
#include <QRegularExpression>

namespace lq::cli {
namespace {

// Error text for any failed schedule write: the file's path in native separators, followed by the
// file's own last error.
QString scheduleWriteFailure(const ScheduleFile& file)
{
    return QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(file.path()), file.lastError());
}

// One tab-separated line per entry, in this order: key, enabled as 1 or 0, exempt flag,
// comma-joined tracks, the five parameter fields, zones, and volume. An empty zone list is printed
// as the all-zones name, because takeZones stores "every zone" as an empty list.
void printEntry(QTextStream& out, const QString& key, const QString& value, const QString& paramsLine,
                const EntryRouting& routing)
{
    const TimeValue v{value};
    const TimeParams p = TimeParams::parse(paramsLine);
    out << key << '\t' << (v.enabled() ? "1" : "0") << '\t' << v.exemptFlag() << '\t' << v.tracks().join(u',')
        << '\t' << p.field(0) << '\t' << p.field(1) << '\t' << p.field(2) << '\t' << p.field(3) << '\t'
        << p.field(4) << '\t' << (routing.zones.isEmpty() ? Zones::allZones() : routing.zonesText()) << '\t'
        << routing.volume << '\n';
}

// --zones A,B: each must exist now; 全部 alone is the default, every zone.
QStringList takeZones(const QString& text, const ProgramFolder& folder)
{
    // An empty parse result means the text held no usable zone name.
    const QStringList names = EntryRouting::parseZones(text);
    if (names.isEmpty())
        usageError(QStringLiteral("--zones takes zone names joined by \",\""));
    // Every name is checked against the zones in the config file, so an unknown zone stops the
    // command before anything is written.
    const Zones zones(folder.config());
    for (const QString& name : names) {
        if (!zones.exists(name))
            fail(QStringLiteral("no zone %1 (lingquanctl zone list shows them)").arg(name));
    }
    // If the all-zones name appears anywhere, even beside other names, the result is the empty
    // list, which stands for the default of every zone.
    return names.contains(Zones::allZones()) ? QStringList() : names;
}

int takeVolume(const QString& text)
{
    bool ok = false;
    const int volume = text.toInt(&ok);
    // Accepts whole numbers from 0 up to the full volume; for example "80" passes, while "-1" or
    // "loud" is refused.
    if (!ok || volume < 0 || volume > EntryRouting::kFullVolume)
        usageError(QStringLiteral("the volume is a whole number from 0 to 100: %1").arg(text));
    return volume;
}

// The options after TIME and NUMBERS, into the draft the editor would make.
void takeOptions(Args& args, EntryDraft& draft, EntryRouting& routing, const ProgramFolder& folder)
{
    // Options may come in any order. Each day option overwrites dayKind, but a mask already filled
    // stays in the draft; for example "--weekly 1111100 --daily" ends with Daily and the weekday
    // mask still set.
    while (!args.isEmpty()) {
        const QString opt = args.take(QString());
        if (opt == u"--repeat") {
            draft.repeatText = args.take(QStringLiteral("repeat count"));
            // Only the length is checked here: "7" and "12" pass, while "100" is refused.
            if (draft.repeatText.size() > 2)
                usageError(QStringLiteral("the repeat count has at most two digits"));
        } else if (opt == u"--random") {
            draft.playMode = PlayMode::Random;
        } else if (opt == u"--sequential") {
            draft.playMode = PlayMode::Sequential;
        } else if (opt == u"--daily") {
            draft.dayKind = DayKind::Daily;
        } else if (opt == u"--once") {
            draft.dayKind = DayKind::Once;
        } else if (opt == u"--weekly") {
            draft.dayKind = DayKind::Weekly;
            draft.weekMask = args.take(QStringLiteral("weekday mask"));
            // Exactly seven characters, each 0 or 1, Monday first; for example "1111100" means
            // Monday to Friday.
            if (draft.weekMask.size() != 7 || draft.weekMask.contains(QRegularExpression(QStringLiteral("[^01]"))))
                usageError(QStringLiteral("the weekday mask is 7 characters 0 or 1, Monday first"));
        } else if (opt == u"--monthly") {
            draft.dayKind = DayKind::Monthly;
            const QString days = args.take(QStringLiteral("days of the month"));
            // Empty items are skipped, and a repeated day only sets the same mark again. For
            // "1,15,31" positions 0, 14 and 30 are set. Marks are only ever set, so a second
            // --monthly adds to the first.
            for (const QString& d : days.split(u',', Qt::SkipEmptyParts)) {
                bool ok = false;
                const int n = d.toInt(&ok);
                if (!ok || n < 1 || n > 31)
                    usageError(QStringLiteral("not a day of the month: %1").arg(d));
                draft.monthMask[n - 1] = u'1';
            }
        } else if (opt == u"--date") {
            draft.dayKind = DayKind::FixedDate;
            const QString text = args.take(QStringLiteral("date"));
            // Strict yyyy-MM-dd format, so "2024-2-5" is not a valid date.
            draft.fixedDate = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            if (!draft.fixedDate.isValid())
                usageError(QStringLiteral("not a date (yyyy-mm-dd): %1").arg(text));
        } else if (opt == u"--exempt") {
            draft.exempt = true;
        } else if (opt == u"--zones") {
            routing.zones = takeZones(args.take(QStringLiteral("zone names")), folder);
        } else if (opt == u"--volume") {
            routing.volume = takeVolume(args.take(QStringLiteral("volume")));
        } else {
            usageError(QStringLiteral("unknown option: %1").arg(opt));
        }
    }
}

// The editor adds picked tracks one pick at a time; here they come in one go, so the same add
// checks run as for one pick into an empty list.
void takeTracks(const QString& numbers, const ProgramFolder& folder, EntryDraft& draft)
{
    // The library maps the numbers given on the command line to stored paths.
    Library library(folder);
    library.load();
    int type = 0;
    int folders = 0;
    for (const QString& n : numbers.split(u',', Qt::SkipEmptyParts)) {
        // Numbers are trimmed, so "3, 4" works; a number with no library path stops the command.
        const QString path = library.musicLib().value(n.trimmed());
        if (path.isEmpty())
            fail(QStringLiteral("no library entry %1").arg(n));
        // 2 marks a folder and 1 marks a file; a single entry may not mix the two.
        const int t = isFolderPath(path) ? 2 : 1;
        // On the first change of kind, checkAddTracks is asked as if one item of the new kind were
        // added to a list of one of the old kind; its refusal text is reported.
        if (type != 0 && t != type) {
            const auto refusal = checkAddTracks(1, type, t, 1);
            fail(refusal ? refusal->text : QString());
        }
        type = t;
        folders += t == 2 ? 1 : 0;
        draft.tracks.append(n.trimmed(), t == 2 ? folderNameOf(path) : fileNameOf(path));
    }
    // Once all items are read, the whole set is checked as one pick into an empty list. If no
    // number was given, type stays 0, so this check is skipped and musicType is left as drafted.
    if (type != 0) {
        if (const auto refusal = checkAddTracks(0, 1, type, folders))
            fail(refusal->text);
        draft.musicType = type;
    }
}

// "--timetable NAME" anywhere among the words: the file of that timetable.
QString takeTimetable(Args& args, const ProgramFolder& folder)
{
    // Scans all remaining words, so "schedule list --timetable exams" and "schedule --timetable
    // exams list" both reach the same timetable.
    QStringList words = args.rest();
    QString name = calendar::defaultTimetable();
    const qsizetype at = words.indexOf(QStringLiteral("--timetable"));
    if (at >= 0) {
        if (at + 1 >= words.size())
            usageError(QStringLiteral("missing timetable name"));
        name = words.at(at + 1);
        words.remove(at, 2);
        // Args is rebuilt without the option pair, so later takes never see it.
        args = Args(words);
    }
    const Timetables timetables(folder);
    if (!timetables.exists(name))
        fail(QStringLiteral("no timetable %1").arg(name));
    // Returns the file path of a timetable that exists; an unknown name stops the command.
    return timetables.pathOf(name);
}

void add(Args& args, const ProgramFolder& folder, const QString& path, QTextStream& out)
{
    EntryDraft draft;
    // The time and the numbers are positional and come first; the options follow them.
    draft.time = parseTimeArg(args.take(QStringLiteral("time")));
    const QString numbers = args.take(QStringLiteral("library numbers"));
    EntryRouting routing;
    takeOptions(args, draft, routing, folder);
    // Tracks are read after the options, and checkSave then judges the completed draft before
    // anything is written.
    takeTracks(numbers, folder, draft);
    if (const auto refusal = checkSave(draft))
        fail(refusal->text);

    const StoredEntry entry = buildStoredEntry(draft);
    // Both lines in one write: an entry without its parameter line would be a bell that is
    // listed but never rings.
    ScheduleFile file(path);
    // An entry added anew is what the command says: zones and volume given or not.
    if (!file.save(entry.key, entry.time, entry.params, routing))
        fail(scheduleWriteFailure(file));
    // Prints the key the entry was stored under.
    out << entry.key << '\n';
}

// remove, enable or disable the entry at a time of day.
void change(const QString& sub, Args& args, ScheduleFile& file)
{
    // The time is parsed and turned back into a key, so the key looked up is in the stored key
    // form.
    const QString key = timeKey(parseTimeArg(args.take(QStringLiteral("time"))));
    args.expectEnd();
    // Read and rewritten under one hold of the writers' lock, so a change made meanwhile is
    // not undone.
    const ScheduleFile::Toggle done =
        sub == u"remove" ? file.removeExisting(key) : file.setEnabled(key, sub == u"enable");
    // Missing means there is no entry at that key; Failed means the rewrite of the file failed.
    if (done == ScheduleFile::Toggle::Missing)
        fail(QStringLiteral("no schedule entry at %1").arg(key));
    if (done == ScheduleFile::Toggle::Failed)
        fail(scheduleWriteFailure(file));
}

int run(Context& c)
{
    const ProgramFolder folder = c.folder();
    // The timetable option is removed first, so the subcommand can be taken as the next word
    // wherever --timetable stood.
    const QString path = takeTimetable(c.args, folder);
    const QString sub = c.args.take(QStringLiteral("schedule command"));
    // The timetable file must be readable before any subcommand runs, including add and clear.
    requireReadable(path);
    ScheduleFile file(path);
    if (sub == u"list") {
        c.args.expectEnd();
        const NameValueList times = file.entries();
        const NameValueList params = file.params();
        const NameValueList zones = file.zonesLines();
        const NameValueList volumes = file.volumeLines();
        // Output follows the order of the time entries; parameters, zones and volumes are looked
        // up by each entry's key.
        for (int i = 0; i < times.count(); ++i) {
            const QString key = times.nameAt(i);
            const EntryRouting routing{EntryRouting::parseZones(zones.value(key)),
                                       EntryRouting::parseVolume(volumes.value(key))};
            printEntry(c.out, key, times.valueAt(i), params.value(key), routing);
        }
    } else if (sub == u"add") {
        add(c.args, folder, path, c.out);
    } else if (sub == u"clear") {
        c.args.expectEnd();
        // Clear reports a write failure just as add and change do.
        if (!file.clear())
            fail(scheduleWriteFailure(file));
    } else if (sub == u"remove" || sub == u"enable" || sub == u"disable") {
        change(sub, c.args, file);
    } else {
        usageError(QStringLiteral("unknown schedule command: %1").arg(sub));
    }
    return kOk;
}

} // namespace

const Command& scheduleCommand()
{
    static const Command command{"schedule", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
