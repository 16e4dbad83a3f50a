#pragma once

#include "storage/files/FileChangeSource.h"
#include "storage/files/OwnWrites.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>

namespace lq::storage {

// Watches data files for changes made by other programs. Change notices of the file system
// (on the files and on their folders, so that a file replaced by rename or deleted and made
// again is still followed) are the fast path; a cheap periodic look at each file's size and
// time stamps catches what a file system without reliable notices never reports. A change is
// reported once the file has stood still for a moment, so a file being copied is not read
// half way; a change that leaves the file exactly as this process last wrote it is not
// reported at all.
class DataFileWatcher final : public FileChangeSource
{
    Q_OBJECT
public:
    // How long a changed file must stand still before it is reported.
    static constexpr int kSettleMs = 120;
    // The fallback look at every file.
    static constexpr int kPollMs = 2000;

    explicit DataFileWatcher(const QStringList& files, QObject* parent = nullptr);

    // Watches these files as well, from their present state on (files already watched stay as
    // they are). A folder may be watched as a file: it changes when a file in it is made,
    // removed or replaced.
    void watchAlso(const QStringList& files);
    // Looks at every file now and reports those changed (the poll's handler; public for tests).
    void checkNow();
    // The periodic look driven by a regular wake-up of the caller's (once a second) instead of
    // the own timer: every kPollMs of them look at the files. The own timer is put off at each
    // call, so it takes over only when the calls stop.
    void tick();

private:
    void onNotice();
    void rearm(const QSet<QString>& existing);

    QStringList m_files;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QTimer m_poll;
    int m_ticks = 0;
    // Each file's stamp as last reported (or as found at the start).
    QHash<QString, FileStamp> m_known;
    // Each file's stamp at the previous look while it is still changing.
    QHash<QString, FileStamp> m_moving;
};

} // namespace lq::storage
