/*
 * Holds the helpers every command shares: throwing a Failure with its exit code, wording a refused
 * write, checking a data file before the store reads it, taking argument words from the front, and
 * parsing a time of day.
 */
#include "cli/Command.h"

#include "storage/ini/IniStore.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lq::cli {

void fail(const QString& message)
{
    throw Failure{kFailure, message};
}

void usageError(const QString& message)
{
    throw Failure{kUsage, message};
}

// The store says why its last write failed (a full disk, the writers' lock, a value too long).
QString writeFailure(const QString& file)
{
    const QString why = ini::lastWriteError();
    const QString text = QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(file));
    return why.isEmpty() ? text : text + QStringLiteral(": ") + why;
}

void requireReadable(const QString& file)
{
    const QByteArray native = QFile::encodeName(file);
    const auto refuse = [&](const QString& why) {
        fail(QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(file), why));
    };
    struct stat st
    {
    };
    // Only a file that is absent passes as empty. Any other stat failure, such as a permission
    // error on the folder, ends the command with that reason.
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return;
        refuse(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISDIR(st.st_mode))
        refuse(QStringLiteral("is a folder"));
    if (!S_ISREG(st.st_mode))
        refuse(QStringLiteral("is not a regular file"));
    // Opening the file proves it may be read. The descriptor is closed at once without reading
    // anything, and O_NONBLOCK keeps the open from waiting.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        refuse(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
}

QString Args::take(const QString& what)
{
    if (m_words.isEmpty())
        usageError(QStringLiteral("missing %1").arg(what));
    return m_words.takeFirst();
}

void Args::expectEnd() const
{
    if (!m_words.isEmpty())
        usageError(QStringLiteral("unexpected argument: %1").arg(m_words.first()));
}

QStringList Args::takeAll()
{
    // Leaves the list empty, so a later expectEnd passes.
    return std::exchange(m_words, {});
}

QTime parseTimeArg(const QString& text)
{
    // Formats are tried in order and the first valid one wins. For example, "9:05" fails both
    // seconds formats and is read by "H:mm".
    for (const char* format : {"H:mm:ss", "HH:mm:ss", "H:mm", "HH:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    usageError(QStringLiteral("not a time of day (H:mm:ss): %1").arg(text));
}

} // namespace lq::cli
