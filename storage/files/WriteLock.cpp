/*
 * Implements the data folder's writers' lock. A process-wide table, keyed by the folder's absolute
 * path and guarded by a mutex, counts nested holders. Only the outermost WriteLock opens and
 * flocks a lock file, and only the last destructor unlocks and closes it.
 */
#include "storage/files/WriteLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lq::storage {
namespace {

// One entry per locked folder: the open lock file, how many WriteLock objects in this process
// share it, and its path for stillHeld().
struct Held
{
    int fd = -1;
    int depth = 0;
    QByteArray path; // the lock file
};

// Whether `path` names the file open at `fd`.
bool names(const QByteArray& path, int fd)
{
    struct stat held
    {
    };
    struct stat named
    {
    };
    // Same device and inode means the path still leads to the very file the descriptor holds, not
    // a new one made after a removal.
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

QMutex g_mutex;
QHash<QByteArray, Held> g_held;

const QString kLockName = QStringLiteral(".lingquan.lock");

QString fallbackLockFile(const QString& dir)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
        return {};
    // Named after the folder's device and inode, so every process reaching the folder by any path
    // picks the same file. An empty string when the folder cannot be stat'ed, which openLockFile
    // skips.
    return QDir::tempPath() + QStringLiteral("/lingquan-%1-%2.lock").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// Opens the lock file, creating it when needed; -1 when neither place allows it.
int openLockFile(const QString& dataFile, QString& usedPath, QString& error)
{
    const QString dir = QFileInfo(dataFile).absolutePath();
    for (const QString& candidate : {dir + u'/' + kLockName, fallbackLockFile(dir)}) {
        if (candidate.isEmpty())
            continue;
        const QByteArray native = QFile::encodeName(candidate);
        // Opened for reading only where writing is not allowed: flock works on either, and a
        // lock file made by another user stays usable.
        int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0)
                ::fchmod(fd, 0666); // other users' writers share it
        }
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            usedPath = candidate;
            return fd;
        }
        error = QStringLiteral("cannot open the lock file %1: %2")
                    .arg(QDir::toNativeSeparators(candidate), QString::fromLocal8Bit(std::strerror(errno)));
    }
    return -1;
}

} // namespace

int WriteLock::defaultTimeoutMs()
{
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("LINGQUAN_LOCK_WAIT_MS", &ok);
    // A negative or unparsable value gives 5000 ms; 0 means a single try without waiting.
    return ok && fromEnv >= 0 ? fromEnv : 5000;
}

QString WriteLock::lockFileFor(const QString& dataFile)
{
    const QString dir = QFileInfo(dataFile).absolutePath();
    const QString inFolder = dir + u'/' + kLockName;
    // Follows the same order as openLockFile: the folder's own file when it exists or the folder
    // looks writable, else the temporary one.
    if (QFileInfo::exists(inFolder) || QFileInfo(dir).isWritable())
        return inFolder;
    return fallbackLockFile(dir);
}

WriteLock::WriteLock(const QString& dataFile, int timeoutMs)
    : m_key(QFile::encodeName(QFileInfo(dataFile).absolutePath()))
{
    {
        QMutexLocker lock(&g_mutex);
        auto it = g_held.find(m_key);
        // Already held in this process for this folder: only the depth grows, no file is opened
        // and m_outermost stays false.
        if (it != g_held.end()) {
            ++it->depth;
            m_held = true;
            return;
        }
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QString used;
        const int fd = openLockFile(dataFile, used, m_error);
        if (fd < 0)
            return;
        if (!lockWithin(fd, used, waited, timeoutMs))
            return;
        // A lock file removed (or replaced) between our open and our lock is one nobody else
        // will look at: lock the one that is there now instead.
        const QByteArray native = QFile::encodeName(used);
        // Retried only while time remains; at the timeout the lock is kept on the file found, even
        // if it was replaced.
        if (!names(native, fd) && waited.elapsed() < timeoutMs) {
            ::close(fd);
            continue;
        }
        QMutexLocker lock(&g_mutex);
        g_held.insert(m_key, Held{fd, 1, native});
        m_held = true;
        m_outermost = true;
        return;
    }
}

bool WriteLock::lockWithin(int fd, const QString& used, const QElapsedTimer& waited, int timeoutMs)
{
    // Polls with a non-blocking flock, pausing 1, 2, 4, 8, 16 and then 20 ms between tries, so the
    // timeout is checked after each one.
    int pause = 1;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        // EWOULDBLOCK and EINTR just mean another try; any other error ends the wait at once.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = QStringLiteral("cannot lock %1: %2")
                          .arg(QDir::toNativeSeparators(used), QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return false;
        }
        if (waited.elapsed() >= timeoutMs) {
            m_error = QStringLiteral("another program kept the data files locked for %1 ms (lock file %2)")
                          .arg(timeoutMs)
                          .arg(QDir::toNativeSeparators(used));
            ::close(fd);
            return false;
        }
        QThread::msleep(pause);
        pause = std::min(pause * 2, 20);
    }
}

bool WriteLock::stillHeld() const
{
    if (!m_held)
        return false;
    QMutexLocker lock(&g_mutex);
    const auto it = g_held.constFind(m_key);
    // False once the lock file's path no longer leads to the file that was locked.
    return it != g_held.cend() && names(it->path, it->fd);
}

WriteLock::~WriteLock()
{
    if (!m_held)
        return;
    QMutexLocker lock(&g_mutex);
    auto it = g_held.find(m_key);
    if (it == g_held.end())
        return;
    // Only the last nested holder unlocks and closes; inner holders just lower the count.
    if (--it->depth == 0) {
        ::flock(it->fd, LOCK_UN);
        ::close(it->fd);
        g_held.erase(it);
    }
}

} // namespace lq::storage
