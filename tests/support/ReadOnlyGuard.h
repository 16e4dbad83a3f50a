#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lq::test {

// Makes a file or folder really unwritable for the life of the guard. File modes do not stop
// root (CI runs as root), so as root the immutable attribute (chattr +i) is set instead. The
// guard proves the effect by trying a write itself; when that write still succeeds, active() is
// false and reason() says why, so the test can skip instead of passing for nothing.
class ReadOnlyGuard
{
public:
    explicit ReadOnlyGuard(const QString& path)
        : m_native(QFile::encodeName(path)), m_isDir(QFileInfo(path).isDir())
    {
        if (::geteuid() != 0) {
            struct stat st
            {
            };
            if (::stat(m_native.constData(), &st) != 0) {
                m_reason = QStringLiteral("cannot stat %1").arg(path);
                return;
            }
            m_oldMode = st.st_mode & 07777;
            ::chmod(m_native.constData(), m_isDir ? 0555 : 0444);
            m_changed = Changed::Mode;
        } else {
            const int fd = ::open(m_native.constData(), O_RDONLY | (m_isDir ? O_DIRECTORY : 0));
            int flags = 0;
            if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
                m_reason = QStringLiteral("running as root and the immutable attribute is not available: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno)));
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            flags |= FS_IMMUTABLE_FL;
            const bool ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            const int err = errno;
            ::close(fd);
            if (!ok) {
                m_reason = QStringLiteral("running as root and chattr +i failed: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(err)));
                return;
            }
            m_changed = Changed::Immutable;
        }

        // Prove it: a write must now fail.
        if (m_isDir) {
            const QByteArray probe = m_native + "/.write-probe";
            const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
            if (fd >= 0) {
                ::close(fd);
                ::unlink(probe.constData());
                m_reason = QStringLiteral("a file could still be created in the read-only folder");
                undo();
                return;
            }
        } else {
            const int fd = ::open(m_native.constData(), O_WRONLY | O_APPEND);
            if (fd >= 0) {
                ::close(fd);
                m_reason = QStringLiteral("the read-only file could still be opened for writing");
                undo();
                return;
            }
        }
        m_active = true;
    }

    ~ReadOnlyGuard() { undo(); }
    ReadOnlyGuard(const ReadOnlyGuard&) = delete;
    ReadOnlyGuard& operator=(const ReadOnlyGuard&) = delete;

    bool active() const { return m_active; }
    QString reason() const { return m_reason; }

private:
    enum class Changed
    {
        Nothing,
        Mode,
        Immutable
    };

    void undo()
    {
        if (m_changed == Changed::Mode) {
            ::chmod(m_native.constData(), m_oldMode);
        } else if (m_changed == Changed::Immutable) {
            const int fd = ::open(m_native.constData(), O_RDONLY | (m_isDir ? O_DIRECTORY : 0));
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        m_changed = Changed::Nothing;
        m_active = false;
    }

    QByteArray m_native;
    bool m_isDir = false;
    bool m_active = false;
    QString m_reason;
    Changed m_changed = Changed::Nothing;
    mode_t m_oldMode = 0;
};

} // namespace lq::test
