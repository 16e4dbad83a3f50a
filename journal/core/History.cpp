/*
 * Reads the journal's files line by line, handing each line to callbacks as a parsed Record or as
 * an UnreadableLine, and filters records already read for history. Both readJournal variants walk
 * the generations from the highest number down to 0 through readFile; the first stops at the first
 * file that cannot be read, the second collects records and ignores errors and unreadable lines.
 * selectHistory and parseSince work on records already in memory.
 */
#include "journal/core/History.h"

#include "journal/core/JournalWriter.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lq::journal {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads one generation line by line through a fixed buffer. Empty string on success, else why not.
QString readFile(const QString& file, const std::function<void(Record&&)>& onRecord,
                 const std::function<void(const UnreadableLine&)>& onUnreadable)
{
    const QByteArray native = QFile::encodeName(file);
    // O_NONBLOCK: a pipe put here since the check below must not hold the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? QString() : systemError(errno);
    struct stat st
    {
    };
    // Anything but a regular file is refused before a single read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("is a folder, not a regular file");
        return st.st_mode ? QStringLiteral("not a regular file") : systemError(error);
    }

    // Every line is counted, empty ones too, so an UnreadableLine's number matches the file's
    // line.
    qint64 number = 0;
    QByteArray line;
    bool overlong = false;
    auto finishLine = [&] {
        ++number;
        // An empty line is skipped but still counted; an overlong one is always reported
        // unreadable, with no text kept.
        if (line.isEmpty() && !overlong)
            return;
        std::optional<Record> r;
        if (!overlong)
            r = parseLine(QString::fromUtf8(line));
        if (r) {
            onRecord(std::move(*r));
        } else {
            const qsizetype tab = line.indexOf('\t');
            // Only the text before the first tab is tried as a time; an overlong line keeps no
            // text, so its time is invalid.
            onUnreadable({file, number, parseIsoTime(QString::fromUtf8(tab < 0 ? line : line.left(tab)))});
        }
        line.clear();
        overlong = false;
    };
    char buffer[64 * 1024];
    QString error;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = systemError(errno);
            break;
        }
        if (n == 0)
            break;
        const char* p = buffer;
        const char* end = buffer + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = nl ? nl : end;
            if (!overlong) {
                // Length is checked across reads; e.g. 40 KiB in one read plus 30 KiB before the
                // newline in the next exceeds 64 KiB, so the line becomes overlong and the rest up
                // to its newline is dropped.
                if (line.size() + (stop - p) > kMaxLineBytes) {
                    overlong = true;
                    line.clear();
                } else {
                    line.append(p, stop - p);
                }
            }
            if (!nl)
                break;
            finishLine();
            p = nl + 1;
        }
    }
    // A last line without a newline is still handed on, but not after a read error.
    if (error.isEmpty() && (!line.isEmpty() || overlong))
        finishLine();
    ::close(fd);
    return error;
}

} // namespace

QString readJournal(const QString& path, int generations, const std::function<void(Record&&)>& onRecord,
                    const std::function<void(const UnreadableLine&)>& onUnreadable)
{
    // For 3 generations this reads generation 2, then 1, then 0.
    for (int n = generations - 1; n >= 0; --n) {
        const QString file = FileJournalWriter::generationPath(path, n);
        const QString error = readFile(file, onRecord, onUnreadable);
        if (!error.isEmpty())
            return file + QStringLiteral(": ") + error;
    }
    return QString();
}

QList<Record> readJournal(const QString& path, int generations)
{
    QList<Record> out;
    for (int n = generations - 1; n >= 0; --n)
        readFile(FileJournalWriter::generationPath(path, n), [&](Record&& r) { out.append(std::move(r)); },
                 [](const UnreadableLine&) {});
    return out;
}

HistoryResult selectHistory(const QList<Record>& all, const HistoryFilter& filter)
{
    HistoryResult result;
    for (const Record& r : all) {
        if (!isSelected(r, filter))
            continue;
        result.records.append(r);
        // hasFault is set when any selected record is a fault under the filter's late limit.
        if (r.isFault(filter.lateLimitMs))
            result.hasFault = true;
    }
    return result;
}

QDate parseSince(const QString& text, const QDate& today)
{
    if (text == u"today")
        return today;
    if (text == u"yesterday")
        return today.addDays(-1);
    // Anything else must match yyyy-MM-dd exactly; a single-digit month or day gives an invalid
    // date.
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

} // namespace lq::journal
