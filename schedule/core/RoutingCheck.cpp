/*
 * Lists the routing problems of a program folder: first whatever Zones reports as unusable in the
 * config file, then, for the default schedule file and the file of every named timetable, each
 * zones line and volume line is checked against the entries of that same file, the known zones and
 * the volume range. Problems come out in file order.
 */
#include "schedule/core/RoutingCheck.h"

#include "calendar/core/CalendarText.h"
#include "playback/core/Zones.h"
#include "schedule/core/EntryRouting.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"

#include <QFileInfo>

namespace lq {

namespace {

DataProblem problem(const QString& file, const QString& section, const QString& key, const QString& text)
{
    // Only the file name is kept, without its folder.
    return {QFileInfo(file).fileName(), section, key, text};
}

} // namespace

QList<DataProblem> checkRouting(const ProgramFolder& folder)
{
    QList<DataProblem> problems;
    const Zones zones(folder.config());
    QStringList zoneProblems;
    zones.list(&zoneProblems);
    for (const QString& text : zoneProblems)
        problems << problem(folder.config(), Zones::section(), {}, text);

    const Timetables timetables(folder);
    QStringList files{folder.timeMusicList()};
    for (const QString& name : timetables.names()) {
        // The default timetable is skipped here because the list already starts with
        // folder.timeMusicList().
        if (name != calendar::defaultTimetable())
            files << timetables.pathOf(name);
    }
    // Index 2 is the zones section and index 3 the volume section, in the order sections() returns
    // them.
    const QStringList sections = ScheduleFile::sections();
    for (const QString& path : files) {
        const ScheduleFile file(path);
        const NameValueList entries = file.entries();
        const NameValueList zoneLines = file.zonesLines();
        for (int i = 0; i < zoneLines.count(); ++i) {
            const QString key = zoneLines.nameAt(i);
            if (!entries.contains(key))
                problems << problem(path, sections.at(2), key,
                                    QStringLiteral("zones line without schedule entry"));
            // One zones line can yield several problems: one for a missing entry plus one for each
            // unknown zone it names.
            for (const QString& zone : EntryRouting::parseZones(zoneLines.valueAt(i))) {
                if (!zones.exists(zone))
                    problems << problem(path, sections.at(2), key,
                                        QStringLiteral("names zone %1, which does not exist").arg(zone));
            }
        }
        const NameValueList volumes = file.volumeLines();
        for (int i = 0; i < volumes.count(); ++i) {
            const QString key = volumes.nameAt(i);
            if (!entries.contains(key))
                problems << problem(path, sections.at(3), key,
                                    QStringLiteral("volume line without schedule entry"));
            bool ok = false;
            // Only the ok flag matters here; the parsed volume is dropped.
            EntryRouting::parseVolume(volumes.valueAt(i), &ok);
            if (!ok)
                problems << problem(
                    path, sections.at(3), key,
                    QStringLiteral("volume %1 is not 0 to 100; played at 100").arg(volumes.valueAt(i)));
        }
    }
    return problems;
}

} // namespace lq
