#include "journal/core/JournalWriter.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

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

// Waits for the lock already being waited for on behalf of an earlier line, if any.
std::atomic<int> g_lockWaiters{0};

// Takes the file's lock, waiting at most `waitMs` for another process to let it go. The wait
// itself is the kernel's (fair among the writers, unlike polling), on a helper thread holding
// a duplicate of `fd`: when the time is up, the helper is left waiting and lets go of the lock
// as soon as it gets it. While one helper still waits, later lines do not wait again: the
// holder that kept it waiting keeps it yet.
bool lockWithin(int fd, int waitMs)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK || g_lockWaiters > 0)
        return false;
    const int helperFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (helperFd < 0)
        return false;
    auto got = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = got->get_future();
    ++g_lockWaiters;
    std::thread([helperFd, got] {
        int r;
        do
            r = ::flock(helperFd, LOCK_EX);
        while (r != 0 && errno == EINTR);
        // The lock stays with the open file while `fd` is open; once that is closed too (the
        // caller gave up waiting), it is let go here.
        ::close(helperFd);
        --g_lockWaiters;
        got->set_value(r == 0);
    }).detach();
    return answer.wait_for(std::chrono::milliseconds(waitMs)) == std::future_status::ready && answer.get();
}

// The journal file now at `path`, opened for appending and locked against the other
// processes that write it (the window program, the companion's test ring, the service).
// A writer that waited for the lock may find the file it locked rotated away meanwhile; it
// then locks the file that took its place. `locked` tells whether the lock was had within
// the bounded wait. -1 on failure.
int openLocked(const QByteArray& path, bool& locked)
{
    // Each new try means another writer rotated meanwhile, so the writers as a whole move on;
    // after many, the line goes into the file it has locked (a file system whose inode numbers
    // are not stable would never agree), which readers still find among the generations.
    constexpr int kTries = 100;
    for (int attempt = 1;; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1;
        locked = lockWithin(fd, FileJournalWriter::kLockWaitMs);
        struct stat held
        {
        };
        struct stat named
        {
        };
        // A file system without flock (some network shares), or a lock another process keeps,
        // still gets the line: the lock only guards the rotation.
        if (!locked || attempt == kTries ||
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
    return appendAll({line});
}

bool FileJournalWriter::appendAll(const QStringList& lines)
{
    if (lines.isEmpty())
        return true;
    const QByteArray bytes = lines.join(u'\n').toUtf8() + '\n';
    const QByteArray native = QFile::encodeName(m_path);
    // Opened and closed for each line: nothing stays open that a rotation, a removed folder or
    // a full disk could leave in a bad state, and each line is complete on disk once written.
    // The size check, the rotation and the line are one step under the file's lock, so two
    // processes at the bound rotate once between them, not once each (which would push a
    // whole generation out early).
    bool locked = false;
    int fd = openLocked(native, locked);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // A file that holds anything is rotated before it would pass the bound; one line longer
    // than the bound still goes into a fresh file of its own. Never without the lock: two
    // writers rotating at once would push a whole generation out.
    if (locked && ::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size + bytes.size() > m_maxBytes) {
        // The lock on the rotated file is kept until the new one is made and locked, so no
        // other writer rotates in between.
        rotate();
        const int fresh = openLocked(native, locked);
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

bool FileJournalWriter::appendAll(const QStringList& lines)
{
    return JournalWriter::appendAll(lines);
}

#endif

} // namespace lq::journal
