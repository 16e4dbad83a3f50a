#pragma once

#include "storage/files/ProgramFolder.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lq {

// The named timetables: one file each in the folder `timetables/` beside the data files, in the
// format of TimeMusicList.ini's two schedule sections (ScheduleFile reads and changes them), the
// library numbers those of TimeMusicList.ini's one library. The default timetable
// (calendar::defaultTimetable()) is TimeMusicList.ini itself.
class Timetables
{
public:
    explicit Timetables(ProgramFolder folder);

    // The named timetables, sorted; the default not among them.
    QStringList names() const;
    bool exists(const QString& name) const;
    // The file holding the timetable's entries (TimeMusicList.ini for the default).
    QString pathOf(const QString& name) const;

    // Why `name` cannot name a new timetable, in words; nullopt when it can. A name is a file
    // name: not empty, at most 64 characters, no "/" or "\", not "." or "..", no control
    // characters, not the default's name.
    static std::optional<QString> nameProblem(const QString& name);

    // An empty timetable, or a copy of `copyFrom`'s entries.
    bool add(const QString& name, const QString& copyFrom = QString());
    // Renames the file and every use of the name in the calendar.
    bool rename(const QString& from, const QString& to);
    // Refused while the calendar names it.
    bool remove(const QString& name);

    const QString& lastError() const { return m_error; }

private:
    bool fail(const QString& text);

    ProgramFolder m_folder;
    QString m_error;
};

} // namespace lq
