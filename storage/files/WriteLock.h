#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace lq::storage {

// The writers' lock of a data folder: every read-modify-write of a data file, by the window
// program or any companion, holds it, so two writers never build on the same old content.
//
// An advisory lock (flock) on a lock file: the system drops it when its holder dies, so a
// killed writer never blocks the others. The lock file is ".lingquan.lock" in the data
// folder; where the folder allows no new file and has none yet, it is a file in the system's
// temporary folder named after the folder's device and inode, which every process finds the
// same way.
//
// Within one process the lock nests: a holder may call functions that take it again.
// Use it from one thread at a time.
class WriteLock
{
public:
    // Waits at most timeoutMs for other writers; see isHeld() and error().
    explicit WriteLock(const QString& dataFile, int timeoutMs = defaultTimeoutMs());
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool isHeld() const { return m_held; }
    // Whether the lock file is still the one this process locked. One removed or replaced by
    // hand while held lets another writer take a lock of its own, so a writer asks this right
    // before it replaces a file.
    bool stillHeld() const;
    // Whether this object took the lock itself, not inside another holder in this process.
    bool isOutermost() const { return m_outermost; }
    // Why the lock was not taken, in words.
    const QString& error() const { return m_error; }

    // 5000 ms, or LINGQUAN_LOCK_WAIT_MS from the environment.
    static int defaultTimeoutMs();
    // The lock file used for the folder of `dataFile`.
    static QString lockFileFor(const QString& dataFile);

private:
    // Takes the lock on the open lock file before `waited` passes timeoutMs; closes the file
    // and sets m_error if not.
    bool lockWithin(int fd, const QString& used, const QElapsedTimer& waited, int timeoutMs);

    QByteArray m_key;
    bool m_held = false;
    bool m_outermost = false;
    QString m_error;
};

} // namespace lq::storage
