/*
 * Gathers several holiday files into one HolidayFilesRead. Each path is opened and its bytes go to
 * addHolidayFile, which parses them with readHolidayFile and copies every problem as a message. It
 * merges the days and years only from a file without problems.
 */
#include "calendar/core/HolidayFiles.h"

#include "calendar/core/HolidayImport.h"

#include <QDir>
#include <QFile>

namespace lq::calendar {

HolidayFilesRead readHolidayFiles(const QStringList& paths)
{
    HolidayFilesRead out;
    for (const QString& path : paths) {
        QFile f(path);
        // A file that cannot be opened adds a problem and the loop goes on, so the problems of
        // every file are reported together.
        if (!f.open(QIODevice::ReadOnly)) {
            out.problems << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), f.errorString());
            continue;
        }
        addHolidayFile(out, path, f.readAll());
    }
    return out;
}

void addHolidayFile(HolidayFilesRead& out, const QString& name, const QByteArray& bytes)
{
    const HolidayImport read = readHolidayFile(name, bytes);
    for (const CalendarProblem& p : read.problems)
        out.problems << p.message();
    if (!read.isGood())
        return;
    // A date already taken from an earlier file is overwritten by this file's day.
    out.days.insert(read.days);
    QStringList yearTexts;
    for (int y : read.years) {
        yearTexts << QString::number(y);
        if (!out.years.contains(y))
            out.years << y;
    }
    out.done << QStringLiteral("%1\t%2\t%3")
                    .arg(QDir::toNativeSeparators(name))
                    .arg(read.days.size())
                    .arg(yearTexts.join(u','));
}

} // namespace lq::calendar
