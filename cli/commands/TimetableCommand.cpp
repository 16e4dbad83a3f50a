// timetable list|add|rename|remove: the default timetable and the named ones in timetables/.
#include "calendar/core/CalendarText.h"
#include "cli/Command.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"

namespace lq::cli {
namespace {

// The subcommand word is taken first; each branch then consumes its own arguments.
int run(Context& c)
{
    const QString sub = c.args.take(QStringLiteral("timetable command"));
    Timetables timetables(c.folder());
    if (sub == u"list") {
        c.args.expectEnd();
        // Each with the number of its entries.
        const QStringList names = QStringList{calendar::defaultTimetable()} + timetables.names();
        for (const QString& name : names) {
            // Each file must be readable before its entries are counted, so an unreadable file is
            // not counted as having none.
            requireReadable(timetables.pathOf(name));
            c.out << name << '\t' << ScheduleFile(timetables.pathOf(name)).entries().count() << '\n';
        }
    } else if (sub == u"add") {
        const QString name = c.args.take(QStringLiteral("name"));
        QString copyFrom;
        // --copy-from is the only option; if it is given twice, the last name is used.
        while (!c.args.isEmpty()) {
            const QString opt = c.args.take(QString());
            if (opt == u"--copy-from")
                copyFrom = c.args.take(QStringLiteral("timetable to copy"));
            else
                usageError(QStringLiteral("unknown option: %1").arg(opt));
        }
        // Add, rename and remove all report the Timetables object's own last error on failure.
        if (!timetables.add(name, copyFrom))
            fail(timetables.lastError());
    } else if (sub == u"rename") {
        const QString from = c.args.take(QStringLiteral("old name"));
        const QString to = c.args.take(QStringLiteral("new name"));
        c.args.expectEnd();
        if (!timetables.rename(from, to))
            fail(timetables.lastError());
    } else if (sub == u"remove") {
        const QString name = c.args.take(QStringLiteral("name"));
        c.args.expectEnd();
        if (!timetables.remove(name))
            fail(timetables.lastError());
    } else {
        usageError(QStringLiteral("unknown timetable command: %1").arg(sub));
    }
    return kOk;
}

} // namespace

const Command& timetableCommand()
{
    static const Command command{"timetable", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
