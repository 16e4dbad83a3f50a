// next [--count N] [--from "yyyy-mm-dd H:mm:ss"]: the coming starts, as the due check will ring them.
#include "calendar/core/Holidays.h"
#include "cli/Command.h"
#include "schedule/core/Planner.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/SchoolYear.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"

#include <QHash>

namespace lq::cli {
namespace {

// Prints up to --count starts (default 10) from --from (default now), one line each: the time, the
// key, the timetable, then the path of each track.
int run(Context& c)
{
    int count = 10;
    QDateTime from = c.now;
    while (!c.args.isEmpty()) {
        const QString opt = c.args.take(QString());
        if (opt == u"--count") {
            bool ok = false;
            count = c.args.take(QStringLiteral("count")).toInt(&ok);
            // Zero, a negative count or a word that is not a number is a usage error.
            if (!ok || count < 1)
                usageError(QStringLiteral("--count takes a positive whole number"));
        } else if (opt == u"--from") {
            const QString text = c.args.take(QStringLiteral("start time"));
            // H takes one or two digits, so "2024-09-02 8:00:00" and "2024-09-02 08:00:00" both
            // read; anything the format rejects is invalid and refused.
            from = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd H:mm:ss"));
            if (!from.isValid())
                usageError(QStringLiteral("not a date and time (yyyy-mm-dd H:mm:ss): %1").arg(text));
        } else {
            usageError(QStringLiteral("unknown option: %1").arg(opt));
        }
    }
    const ProgramFolder folder = c.folder();
    requireReadable(folder.timeMusicList());
    requireReadable(folder.config());
    Holidays holidays(folder);
    holidays.reload();
    const NameValueList timeList = ScheduleFile(folder.timeMusicList()).entries();
    const SchoolYear year = SchoolYear::load(folder);
    QList<PlannedStart> starts =
        nextStarts(timeList, folder.timeMusicList(), holidays.list(), year, NameValueList(), from, count);
    // Only the paths of the starts shown are looked up and deciphered, not the whole library.
    const ValueCipher cipher;
    // Keyed by track number, so a track heard in many starts is read and deciphered once; an empty
    // stored value stays empty rather than going through the cipher.
    QHash<QString, QString> paths;
    for (PlannedStart& s : starts) {
        // Refilled in the order of s.tracks, so each path lines up with its track.
        s.paths.clear();
        for (const QString& n : s.tracks) {
            auto it = paths.find(n);
            if (it == paths.end()) {
                const QString stored =
                    ini::readString(folder.timeMusicList(), QStringLiteral("Music"), n, QString());
                it = paths.insert(n, stored.isEmpty() ? QString() : cipher.decipherText(stored));
            }
            s.paths << *it;
        }
    }
    for (const PlannedStart& s : starts) {
        // A track with no stored path still prints its tab, leaving an empty column in its place.
        c.out << s.at.toString(QStringLiteral("yyyy-MM-dd H:mm:ss")) << '\t' << s.key << '\t' << s.timetable;
        for (const QString& p : s.paths)
            c.out << '\t' << p;
        c.out << '\n';
    }
    return kOk;
}

} // namespace

const Command& nextCommand()
{
    static const Command command{"next", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
