#include "system/core/InstanceGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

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

LockFileInstanceGuard::~LockFileInstanceGuard()
{
    // Removed while the lock is still ours: a record never outlives its holder's lock for long.
    if (m_held)
        QFile::remove(holderRecordPath());
}

QString LockFileInstanceGuard::holderRecordPath() const
{
    return m_path + QStringLiteral(".holder");
}

void LockFileInstanceGuard::writeHolderRecord() const
{
    // Best effort: without the record a refused start shows the ordinary message.
    QSaveFile record(holderRecordPath());
    if (!record.open(QIODevice::WriteOnly))
        return;
    record.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                 QCoreApplication::applicationName().toUtf8() + '\n');
    record.commit();
}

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
        writeHolderRecord();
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
    // A record left by an earlier holder (killed before it could remove it) names another
    // process: it does not count.
    QFile record(holderRecordPath());
    if (!record.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = record.readAll().split('\n');
    if (lines.size() < 2 || lines[0].toLongLong() != pid)
        return {};
    return QString::fromUtf8(lines[1]);
}

} // namespace lq
