#include "storage/files/SafeWrite.h"

#include "storage/files/FileLayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lq::storage {
namespace {

QString reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A refusal of the rights or the mount, said as what is read-only; the system's words follow.
QString readOnlyFile(int err)
{
    if (err == EROFS)
        return QStringLiteral("the file is on a read-only file system (%1)").arg(reason(err));
    return QStringLiteral("the file is read-only for this user (%1)").arg(reason(err));
}

QString readOnlyFolder(const QString& dir, int err)
{
    if (err == EROFS)
        return QStringLiteral("the folder %1 is on a read-only file system (%2)").arg(QDir::toNativeSeparators(dir), reason(err));
    return QStringLiteral("the folder %1 is read-only for this user, so no file can be created there (%2)")
        .arg(QDir::toNativeSeparators(dir), reason(err));
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Writes all bytes, going on after short writes; a write that takes nothing counts as a full
// disk.
bool writeAll(FileLayer& fs, int fd, const QByteArray& bytes, int& err)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = fs.write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool refusesNewFiles(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

// Temporary files left by a writer that was killed mid-write: ".<name>.new-<pid>-<n>" whose
// process is gone. Removed after our own write, so a kill never leaves them for good.
void removeStaleTemporaries(const QString& dir, const QString& name)
{
    const QString prefix = u'.' + name + QStringLiteral(".new-");
    const QStringList found = QDir(dir).entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& f : found) {
        const QString rest = f.mid(prefix.size());
        bool ok = false;
        const qint64 pid = rest.section(u'-', 0, 0).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            fileLayer().unlink(QFile::encodeName(dir + u'/' + f));
    }
}

QString calledOff()
{
    return QStringLiteral("the write was called off before the file changed");
}

bool writeInPlace(FileLayer& fs, const QByteArray& native, const QByteArray& bytes, QString* error,
                  const std::function<bool()>& mayReplace)
{
    // The old content is kept to put back should the write fail halfway.
    QFile oldFile(QFile::decodeName(native));
    if (!oldFile.open(QIODevice::ReadOnly))
        return fail(error, oldFile.errorString());
    const QByteArray old = oldFile.readAll();
    if (oldFile.error() != QFileDevice::NoError)
        return fail(error, oldFile.errorString());
    oldFile.close();

    if (mayReplace && !mayReplace())
        return fail(error, calledOff());
    const int fd = fs.open(native, O_WRONLY, 0);
    if (fd < 0)
        return fail(error, reason(errno));
    if (bytes.size() > old.size()) {
        const int err = fs.allocate(fd, off_t(bytes.size()));
        if (err != 0 && err != EOPNOTSUPP && err != EINVAL) {
            fs.ftruncate(fd, off_t(old.size()));
            fs.close(fd);
            return fail(error, reason(err));
        }
    }
    int err = 0;
    bool ok = writeAll(fs, fd, bytes, err);
    if (ok && fs.ftruncate(fd, off_t(bytes.size())) != 0)
        ok = false, err = errno;
    if (ok && fs.fsync(fd) != 0)
        ok = false, err = errno;
    if (!ok) {
        // Best effort: the old bytes go back where they were.
        ::lseek(fd, 0, SEEK_SET);
        int ignored = 0;
        if (writeAll(fs, fd, old, ignored))
            fs.ftruncate(fd, off_t(old.size()));
        fs.fsync(fd);
        fs.close(fd);
        return fail(error, reason(err));
    }
    if (fs.close(fd) != 0)
        return fail(error, reason(errno));
    return true;
}

std::atomic<int> g_counter{0};

} // namespace

bool replaceFile(const QString& path, const QByteArray& bytes, QString* error,
                 const std::function<bool()>& mayReplace)
{
    FileLayer& fs = fileLayer();
    const QByteArray native = QFile::encodeName(path);
    const QFileInfo info(path);
    const QString dir = info.absolutePath();

    struct stat st
    {
    };
    const bool exists = ::stat(native.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return fail(error, QStringLiteral("not a regular file"));
    // A rename would replace a read-only file all the same.
    if (exists && ::access(native.constData(), W_OK) != 0) {
        const int err = errno;
        return fail(error, err == EACCES || err == EPERM || err == EROFS ? readOnlyFile(err) : reason(err));
    }

    const QString tempPath = dir + QStringLiteral("/.%1.new-%2-%3").arg(info.fileName()).arg(::getpid()).arg(++g_counter);
    const QByteArray tempNative = QFile::encodeName(tempPath);
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    const int fd = fs.open(tempNative, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) {
        const int err = errno;
        if (exists && refusesNewFiles(err))
            return writeInPlace(fs, native, bytes, error, mayReplace);
        return fail(error, refusesNewFiles(err) ? readOnlyFolder(dir, err) : reason(err));
    }
    if (exists)
        ::fchmod(fd, mode); // the creation mode went through the umask

    int err = 0;
    bool ok = writeAll(fs, fd, bytes, err);
    if (ok && fs.fsync(fd) != 0)
        ok = false, err = errno;
    if (!ok) {
        fs.close(fd);
        fs.unlink(tempNative);
        return fail(error, reason(err));
    }
    // Some file systems report a failed write-back only at the close.
    if (fs.close(fd) != 0) {
        err = errno;
        fs.unlink(tempNative);
        return fail(error, reason(err));
    }
    if (mayReplace && !mayReplace()) {
        fs.unlink(tempNative);
        return fail(error, calledOff());
    }
    if (fs.rename(tempNative, native) != 0) {
        err = errno;
        fs.unlink(tempNative);
        return fail(error, reason(err));
    }
    // The rename itself reaches the disk with the folder's next sync; asking for it now keeps a
    // power cut right after the write from bringing the old file back. The new content is in
    // place already, so a failure here is no failed write.
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    removeStaleTemporaries(dir, info.fileName());
    return true;
}

} // namespace lq::storage
