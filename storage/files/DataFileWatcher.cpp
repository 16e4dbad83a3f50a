#include "storage/files/DataFileWatcher.h"

#include <QFileInfo>
#include <QSet>

namespace lq::storage {

DataFileWatcher::DataFileWatcher(const QStringList& files, QObject* parent)
    : FileChangeSource(parent), m_files(files)
{
    for (const QString& f : m_files)
        m_known.insert(f, stampOf(f));

    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &DataFileWatcher::checkNow);

    // A coarse timer: the look costs three stat() calls, and its wake-ups may be merged with
    // other timers' by the system.
    m_poll.setTimerType(Qt::VeryCoarseTimer);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &DataFileWatcher::checkNow);
    m_poll.start();

    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &DataFileWatcher::onNotice);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &DataFileWatcher::onNotice);
    QSet<QString> existing;
    for (const QString& f : m_files)
        if (m_known.value(f).exists)
            existing.insert(f);
    rearm(existing);
}

void DataFileWatcher::watchAlso(const QStringList& files)
{
    QSet<QString> existing;
    for (const QString& f : files) {
        if (m_files.contains(f))
            continue;
        m_files << f;
        m_known.insert(f, stampOf(f));
    }
    for (const QString& f : std::as_const(m_files))
        if (m_known.value(f).exists)
            existing.insert(f);
    rearm(existing);
}

void DataFileWatcher::tick()
{
    // Half again the poll's interval: a coarse timer may fire up to half a second early, and
    // it must not come before the next call.
    m_poll.start(kPollMs + kPollMs / 2);
    if (++m_ticks % (kPollMs / 1000) == 0)
        checkNow();
}

void DataFileWatcher::onNotice()
{
    // The first notice of a burst starts the wait; later ones do not put it off, so a file
    // written without pause is still looked at in time.
    if (!m_settle.isActive())
        m_settle.start();
}

void DataFileWatcher::rearm(const QSet<QString>& existing)
{
    // A file replaced by rename or deleted drops out of the watch list; it is watched again as
    // soon as it exists. The folders stay watched, so its coming back is noticed.
    const QStringList watchedFiles = m_watcher.files();
    const QStringList watchedDirs = m_watcher.directories();
    QStringList add;
    QSet<QString> dirs;
    for (const QString& f : std::as_const(m_files)) {
        const QString dir = QFileInfo(f).absolutePath();
        if (!dirs.contains(dir) && !watchedDirs.contains(dir) && QFileInfo(dir).isDir())
            add << dir;
        dirs.insert(dir);
        if (!watchedFiles.contains(f) && existing.contains(f))
            add << f;
    }
    if (!add.isEmpty())
        m_watcher.addPaths(add);
}

void DataFileWatcher::checkNow()
{
    bool stillMoving = false;
    QSet<QString> existing;
    for (const QString& f : std::as_const(m_files)) {
        const FileStamp now = stampOf(f);
        if (now.exists)
            existing.insert(f);
        if (now == m_known.value(f)) {
            m_moving.remove(f);
            continue;
        }
        if (onlyOwnWritesSince(f, m_known.value(f), now)) {
            // Our own writes: nothing new to learn from them.
            m_known.insert(f, now);
            m_moving.remove(f);
            continue;
        }
        // Changed: reported only when two looks a moment apart agree, so a file still being
        // written (a copy in progress) is not read half way.
        const auto moving = m_moving.constFind(f);
        if (moving == m_moving.constEnd() || *moving != now) {
            m_moving.insert(f, now);
            stillMoving = true;
            continue;
        }
        m_moving.remove(f);
        m_known.insert(f, now);
        Q_EMIT fileChanged(f);
    }
    if (stillMoving)
        m_settle.start();
    rearm(existing);
}

} // namespace lq::storage
