#pragma once

#include "schedule/core/SchoolYear.h"
#include "storage/ini/NameValueList.h"
#include "storage/files/ProgramFolder.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>

namespace lq {

namespace storage {
class FileChangeSource;
}
class Holidays;
class Library;
class Scheduler;

// Keeps the running program in line with its data files when another program (the companion,
// a text editor, a copy from a fleet tool) changes them. A changed file is read and checked in
// the background; what it holds is taken over between two ticks of the due check, never inside
// one: the due check's list and the library from TimeMusicList.ini, the holidays from
// Config.ini. Windows follow through the signals. A file that cannot be read as it is now
// leaves everything as loaded and is reported once until it can be read again.
class DataFollower : public QObject
{
    Q_OBJECT
public:
    DataFollower(storage::FileChangeSource& source, ProgramFolder folder, Scheduler& scheduler, Library& library,
                 Holidays& holidays, QObject* parent = nullptr);
    // Waits for a read in the background to end.
    ~DataFollower() override;

Q_SIGNALS:
    // TimeMusicList.ini was taken over: the due check's list and (when it changed) the library.
    void timeMusicListReloaded();
    // Config.ini was taken over: the holidays; the settings shown in windows follow.
    void configReloaded();
    // The calendar or a named timetable (or the folder of timetables) was taken over.
    void schoolYearReloaded();
    // user.dat changed and can be read.
    void userDatReloaded();
    // The file changed but cannot be read (`reason`); the loaded state stays.
    void fileUnreadable(const QString& path, const QString& reason);

private:
    struct Read
    {
        QString reason;
        NameValueList time;
        NameValueList params;
        RoutingIndex routing;
        NameValueList music;
        SchoolYear year;
    };
    // Whether `path` is the calendar, the folder of timetables or a file in it.
    bool isSchoolYearPath(const QString& path) const;
    void onFileChanged(const QString& path);
    void take(const QString& path, quint64 generation, const Read& read);

    ProgramFolder m_folder;
    Scheduler& m_scheduler;
    Library& m_library;
    Holidays& m_holidays;
    // The library section as last taken over: the library is loaded again only when it changed
    // (loading looks at every library path on disk).
    NameValueList m_knownMusic;
    bool m_musicKnown = false;
    // Each file's latest change; a read begun for an older one is dropped.
    QHash<QString, quint64> m_generation;
    // Files reported unreadable and not readable since.
    QSet<QString> m_reported;
    QThreadPool m_pool;
};

} // namespace lq
