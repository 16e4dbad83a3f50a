#include "playback/core/Player.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace lq {

NameValueList listDirFiles(const QString& folder, const QString& filter)
{
    NameValueList list;
    // An empty path would otherwise list the working folder.
    if (folder.isEmpty())
        return list;

    // File-system order, hidden and system entries too, "." and ".." not filtered out: they
    // take part in the key counting below exactly as the enumeration returns them.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System);
    int counter = 1;
    bool first = true;
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        const bool firstReturned = first;
        first = false;

        if (name == QLatin1String(".") || name == QLatin1String("..") || info.isDir())
            continue;

        const qsizetype dot = name.lastIndexOf(u'.');
        const QString extension = dot < 0 ? QString() : name.mid(dot);
        const bool taken =
            filter.isEmpty() || (!extension.isEmpty() && filter.contains(extension, Qt::CaseSensitive));
        if (!taken)
            continue;

        // The first returned entry keeps 1; every later taken file moves the counter on, so
        // keys stay distinct and increasing in listing order.
        if (!firstReturned)
            ++counter;
        // Joined as given: a folder path that already ends in a separator gets a second one,
        // which the media back-end and the file system accept.
        list.append(QString::number(counter), folder + QDir::separator() + name);
    }
    return list;
}

} // namespace lq
