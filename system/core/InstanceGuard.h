#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace lq {

// One running instance per user session. The holder keeps the guard for its whole life; the
// guard is freed by the system when the holder ends, also when it crashes or is killed.
class InstanceGuard
{
public:
    virtual ~InstanceGuard();
    // True when this process now holds the guard (or already held it); false when another
    // process of this session holds it. A guard that cannot be set up at all for another
    // reason (no writable folder) lets the start go on as a first instance.
    virtual bool tryAcquire() = 0;
};

// A lock file that carries the holder's process id, locked with the platform's file lock. A
// lock left behind by a killed or crashed holder is recognised and taken over; a live holder's
// lock is never taken, however old its file. The holder also records its application name
// with its process id in "<lock>.holder", so a refused start can tell what holds the guard.
class LockFileInstanceGuard final : public InstanceGuard
{
public:
    // The lock lives in the user's runtime folder ($XDG_RUNTIME_DIR) when there is one, else in
    // the temporary folder under a name that carries the user id.
    explicit LockFileInstanceGuard(const QString& name);
    // The lock file `<dir>/<name>.lock`.
    LockFileInstanceGuard(const QString& name, const QString& dir);
    ~LockFileInstanceGuard() override;

    bool tryAcquire() override;
    bool isHeld() const { return m_held; }
    // The application name the current holder recorded beside the lock ("<lock>.holder");
    // empty while this process holds the guard, nobody does, or the holder left no record.
    QString holderName() const;
    QString lockFilePath() const { return m_path; }

    static QString defaultLockFilePath(const QString& name);

private:
    QString holderRecordPath() const;
    void writeHolderRecord() const;

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
};

} // namespace lq
