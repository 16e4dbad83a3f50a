#include "journal/core/JournalWriter.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lq::journal {

FileJournalWriter::FileJournalWriter(QString path, qint64 maxBytes, int generations)
    : m_path(std::move(path)), m_maxBytes(maxBytes), m_generations(qMax(1, generations))
{
}

QString FileJournalWriter::generationPath(const QString& path, int n)
{
    return n == 0 ? path : path + u'.' + QString::number(n);
}

void FileJournalWriter::rotate()
{
    QFile::remove(generationPath(m_path, m_generations - 1));
    for (int n = m_generations - 2; n >= 0; --n) {
        const QString from = generationPath(m_path, n);
        if (QFileInfo::exists(from))
            QFile::rename(from, generationPath(m_path, n + 1));
    }
}

#ifdef Q_OS_UNIX

namespace {

// The journal file now at `path`, opened for appending and locked against the other
// processes that write it (the window program, the companion's test ring, the service).
// A writer that waited for the lock may find the file it locked rotated away meanwhile; it
// then locks the file that took its place. -1 on failure.
int openLocked(const QByteArray& path)
{
    // Each new try means another writer rotated meanwhile, so the writers as a whole move on;
    // after many, the line goes into the file it has locked (a file system whose inode numbers
    // are not stable would never agree), which readers still find among the generations.
    constexpr int kTries = 100;
    for (int attempt = 1;; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1;
        int r;
        do
            r = ::flock(fd, LOCK_EX);
        while (r != 0 && errno == EINTR);
        struct stat held
        {
        };
        struct stat named
        {
        };
        // A file system without flock (some network shares) still gets the line: the lock
        // only guards the rotation.
        if (r != 0 || attempt == kTries ||
            (::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
             held.st_ino == named.st_ino))
            return fd;
        ::close(fd);
    }
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool FileJournalWriter::append(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    const QByteArray native = QFile::encodeName(m_path);
    // Opened and closed for each line: nothing stays open that a rotation, a removed folder or
    // a full disk could leave in a bad state, and each line is complete on disk once written.
    // The size check, the rotation and the line are one step under the file's lock, so two
    // processes at the bound rotate once between them, not once each (which would push a
    // whole generation out early).
    int fd = openLocked(native);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // A file that holds anything is rotated before it would pass the bound; one line longer
    // than the bound still goes into a fresh file of its own.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size + bytes.size() > m_maxBytes) {
        // The lock on the rotated file is kept until the new one is made and locked, so no
        // other writer rotates in between.
        rotate();
        const int fresh = openLocked(native);
        ::close(fd);
        fd = fresh;
        if (fd < 0)
            return false;
    }
    // A line cut short (the disk was full) is ended first, so the new line is not glued to it
    // and lost to every reader with it.
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
        last = '\n';
    const bool ok = writeAll(fd, last == '\n' ? bytes : '\n' + bytes);
    return ::close(fd) == 0 && ok;
}

#else

bool FileJournalWriter::append(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    const qint64 size = QFileInfo(m_path).size();
    if (size > 0 && size + bytes.size() > m_maxBytes)
        rotate();
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

#endif

} // namespace lq::journal
