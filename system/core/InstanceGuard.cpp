#include "system/core/InstanceGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace lq {

InstanceGuard::~InstanceGuard() = default;

LockFileInstanceGuard::LockFileInstanceGuard(const QString& name)
    : m_path(defaultLockFilePath(name)), m_lock(std::make_unique<QLockFile>(m_path))
{
}

LockFileInstanceGuard::LockFileInstanceGuard(const QString& name, const QString& dir)
    : m_path(QDir(dir).filePath(name + QStringLiteral(".lock"))), m_lock(std::make_unique<QLockFile>(m_path))
{
}

LockFileInstanceGuard::~LockFileInstanceGuard() = default;

QString LockFileInstanceGuard::defaultLockFilePath(const QString& name)
{
    // The runtime folder belongs to the user alone and is emptied at the end of the session.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QFileInfo info(runtime);
        if (info.isDir() && info.isWritable())
            return QDir(runtime).filePath(name + QStringLiteral(".lock"));
    }
#ifdef Q_OS_UNIX
    // The temporary folder is shared by all users: the user id keeps one user's guard from
    // refusing another user's start.
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("%1-%2.lock").arg(name).arg(static_cast<qulonglong>(::getuid())));
#else
    // The temporary folder is the user's own here.
    return QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock"));
#endif
}

bool LockFileInstanceGuard::tryAcquire()
{
    if (m_held)
        return true;
    // No age limit: a lock is stale only when its holder is gone, never because the holder
    // has run for a long time.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_held = true;
        return true;
    }
    // Only a lock held by a live process refuses the start; a folder we cannot write to must
    // not keep the program from running.
    return m_lock->error() != QLockFile::LockFailedError;
}

QString LockFileInstanceGuard::holderName() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (m_held || !m_lock->getLockInfo(&pid, &host, &application))
        return {};
    return application;
}

} // namespace lq
