#include "journal/core/LookBack.h"

#include "journal/core/Journal.h"
#include "journal/core/JournalRecord.h"
#include "journal/core/JournalWriter.h"
#include "platform/core/Clock.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/Scheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lq::journal {

namespace {

// The end of each journal file is enough: a running ringer journals within seconds of its
// heartbeat, and a file of one generation is a megabyte.
constexpr qint64 kTailBytes = 64 * 1024;

QList<Record> tail(const QString& path)
{
    const QFileInfo info(path);
    // Only a regular file: a pipe or a device there would never end.
    if (!info.isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 from = qMax<qint64>(0, file.size() - kTailBytes);
    file.seek(from);
    QList<QByteArray> lines = file.read(kTailBytes).split('\n');
    if (from > 0 && !lines.isEmpty())
        lines.removeFirst(); // begun before the tail
    QList<Record> out;
    for (const QByteArray& line : lines) {
        if (std::optional<Record> r = parseLine(QString::fromUtf8(line)))
            out.append(std::move(*r));
    }
    return out;
}

void touch(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    if (::utimensat(AT_FDCWD, native.constData(), nullptr, 0) == 0)
        return;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
#else
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
#endif
}

QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QString heartbeatPath(const QString& journalPath)
{
    const QFileInfo info(journalPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".alive"));
}

RingerSigns readRingerSigns(const QString& journalPath)
{
    RingerSigns signs;
    QList<Record> records = tail(FileJournalWriter::generationPath(journalPath, 1));
    records += tail(journalPath);
    for (const Record& r : std::as_const(records)) {
        if (r.isRingersLine() && (!signs.last.isValid() || r.when > signs.last))
            signs.last = r.when;
    }
    const QFileInfo beat(heartbeatPath(journalPath));
    if (beat.isFile() && (!signs.last.isValid() || beat.lastModified() > signs.last))
        signs.last = beat.lastModified();
    return signs;
}

LookBack::LookBack(Journal& journal, const Clock& clock, Scheduler& scheduler, QString journalPath,
                   QObject* parent)
    : QObject(parent), m_journal(journal), m_clock(clock), m_scheduler(scheduler),
      m_heartbeat(heartbeatPath(journalPath))
{
    connect(&scheduler, &Scheduler::secondsLeftOut, this, &LookBack::onLeftOut);
    connect(&scheduler, &Scheduler::ticked, this, &LookBack::beat);
}

LookBack::~LookBack() = default;

void LookBack::resume(const RingerSigns& signs)
{
    if (!signs.last.isValid())
        return;
    const QDateTime now = m_clock.now();
    QDateTime from = signs.last;
    const QDateTime oldest = now.addDays(-kMaxDays);
    if (from < oldest)
        from = oldest;
    m_startReason = QStringLiteral("no ringer running (last sign %1)").arg(stamp(signs.last));
    m_scheduler.serveFrom(from);
}

void LookBack::onLeftOut(const QDateTime& first, const QDateTime& last)
{
    const QString reason = !m_startReason.isEmpty()
                               ? std::exchange(m_startReason, QString())
                               : QStringLiteral("clock stepped forward or machine slept: %1 s left out")
                                     .arg(first.secsTo(last) + 1);
    QDateTime from = first;
    const QDateTime oldest = last.addDays(-kMaxDays);
    if (from < oldest)
        from = oldest;
    // A bell held back then was meant to stay silent: the running ringer journals it so, with
    // what held it back (the alarm, or the user's pause), and so does the look-back, whoever
    // was running then.
    const HoldNote heldBack = m_holdNote ? m_holdNote() : HoldNote([this](const QDateTime& second) {
        return m_scheduler.isHeldBackAt(second) ? kPausedNote : QString();
    });
    // Each key's occurrences on each day of the span, not each second of it: a span may be days.
    struct Passed
    {
        QDateTime second;
        QString key;
        QString held; // the note of a bell held back; empty: missed
        bool operator<(const Passed& o) const { return second < o.second; }
    };
    QList<Passed> passed;
    const NameValueList& list = m_scheduler.timeList();
    QSet<QString> seen;
    for (int i = 0; i < list.count(); ++i) {
        const QString key = list.nameAt(i);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const std::optional<QTime> time = parseTimeKey(key);
        if (!time)
            continue;
        for (QDate day = from.date(); day <= last.date(); day = day.addDays(1)) {
            const QDateTime second(day, *time);
            // A time the clock skipped that day never came.
            if (!second.isValid() || second.time() != *time || second < from || second > last)
                continue;
            if (m_scheduler.isDueAt(second))
                passed.append({second, key, heldBack(second)});
        }
    }
    std::stable_sort(passed.begin(), passed.end());
    for (const Passed& p : std::as_const(passed)) {
        m_journal.record(!p.held.isEmpty()
                             ? Record{p.second, event::kSilent, p.key, std::nullopt, {}, p.held}
                             : Record{p.second, event::kMissed, p.key, std::nullopt, {}, reason});
    }
}

void LookBack::beat()
{
    // The span before the start, if any, was the first tick's: later spans have other causes.
    m_startReason.clear();
    const qint64 now = m_clock.now().toSecsSinceEpoch();
    if (m_lastBeat != 0 && now - m_lastBeat < kHeartbeatSeconds && now >= m_lastBeat)
        return;
    m_lastBeat = now;
    // Off the tick's thread: a slow or hung disk never holds up a due second.
    if (m_beating->exchange(true))
        return;
    QThreadPool::globalInstance()->start([path = m_heartbeat, beating = m_beating] {
        touch(path);
        *beating = false;
    });
}

} // namespace lq::journal
