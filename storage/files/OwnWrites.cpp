#include "storage/files/OwnWrites.h"

#include <QFile>
#include <QHash>
#include <QMutex>


namespace lq::storage {
namespace {

struct OwnWrite
{
    FileStamp before;
    FileStamp after;
};

// The latest writes per file, newest last: enough to bridge the writes of a burst between two
// looks of a watcher.
constexpr int kKeptWrites = 64;

QMutex g_mutex;
QHash<QString, QList<OwnWrite>> g_written;

} // namespace

void noteOwnWrite(const QString& path, const FileStamp& before)
{
    const FileStamp after = stampOf(path);
    QMutexLocker lock(&g_mutex);
    QList<OwnWrite>& writes = g_written[path];
    if (writes.size() >= kKeptWrites)
        writes.removeFirst();
    writes.append({before, after});
}

bool isAsLastWritten(const QString& path, const FileStamp& current)
{
    QMutexLocker lock(&g_mutex);
    const auto it = g_written.constFind(path);
    return it != g_written.constEnd() && !it->isEmpty() && it->last().after == current;
}

bool onlyOwnWritesSince(const QString& path, const FileStamp& known, const FileStamp& current)
{
    QMutexLocker lock(&g_mutex);
    const auto it = g_written.constFind(path);
    if (it == g_written.constEnd())
        return false;
    // Back from the current state through our writes, each one's state before it being the
    // one after the write before; the walk must arrive at the state last known.
    FileStamp at = current;
    for (qsizetype i = it->size() - 1; i >= 0; --i) {
        if (it->at(i).after != at)
            continue;
        at = it->at(i).before;
        if (at == known)
            return true;
    }
    return false;
}

} // namespace lq::storage
