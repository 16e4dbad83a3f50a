#pragma once

#include <QDir>
#include <QString>

namespace lq {

// The program folder and the data files in it. Every data file is named through this,
// never through a global, so tests point it at a temporary folder.
class ProgramFolder
{
public:
    ProgramFolder() = default;
    explicit ProgramFolder(const QString& dir) : m_dir(QDir::cleanPath(QDir(dir).absolutePath())) {}

    // With a trailing separator, as the data-file paths are built from it.
    QString path() const { return m_dir.endsWith(u'/') ? m_dir : m_dir + u'/'; }
    QString config() const { return path() + QStringLiteral("Config.ini"); }
    QString timeMusicList() const { return path() + QStringLiteral("TimeMusicList.ini"); }
    QString userDat() const { return path() + QStringLiteral("user.dat"); }
    // The school calendar (periods, day settings, imported holidays) and the folder of the
    // named timetables, one file each.
    QString calendar() const { return path() + QStringLiteral("Calendar.ini"); }
    QString timetables() const { return path() + QStringLiteral("timetables"); }

private:
    QString m_dir;
};

} // namespace lq
