#include "library/core/Library.h"

#include "library/core/LibraryFile.h"
#include "storage/ini/EncryptedStore.h"
#include "platform/core/Error.h"
#include "storage/ini/IniStore.h"
#include "storage/files/WriteLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace lq {

namespace {

const QString kMusicSection = QStringLiteral("Music");
const QString kStatusNormal = QStringLiteral("正常");
const QString kStatusMissing = QStringLiteral("目录或音频文件不存在");
const QString kTypeFile = QStringLiteral("音频文件");
const QString kTypeFolder = QStringLiteral("目录");

bool isSeparator(QChar c)
{
    return c == u'\\' || c == u'/' || c == u':';
}

// The separator this platform's folder entries end in.
QChar folderMark()
{
#ifdef Q_OS_WIN
    return u'\\';
#else
    return u'/';
#endif
}

QString storedForm(const QString& path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path);
#else
    return path;
#endif
}

enum class PathKind { Missing, File, Folder };

// What each path names now, for a whole listing. A library holds many paths of one folder and
// often a folder that is gone (a USB stick, a share): a path in a folder already found missing
// costs no file-system call at all, any other path one stat (which follows links, as an
// existence check does).
class PathKinds
{
public:
    PathKind kindOf(const QString& path)
    {
        if (path.isEmpty())
            return PathKind::Missing;
#ifdef Q_OS_UNIX
        QString folder = path;
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        const qsizetype slash = folder.lastIndexOf(u'/');
        folder = slash < 0 ? QString() : folder.left(std::max<qsizetype>(slash, 1));
        if (!folder.isEmpty() && folder != path) {
            const auto known = m_folderHolds.constFind(folder);
            if (known != m_folderHolds.cend() && !*known)
                return PathKind::Missing;
        }
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
        if (!folder.isEmpty() && folder != path && !m_folderHolds.contains(folder)) {
            // Anything that keeps the folder from being looked into (missing, not a folder,
            // not searchable) keeps every path in it from being found.
            const bool holds = ::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode);
            m_folderHolds.insert(folder, holds);
        }
        return PathKind::Missing;
#else
        const QFileInfo info(path);
        if (info.isDir())
            return PathKind::Folder;
        return info.exists() ? PathKind::File : PathKind::Missing;
#endif
    }

private:
    QHash<QString, bool> m_folderHolds; // folder -> whether paths in it can exist
};

Library::Row rowFor(const LibraryEntry& entry, PathKinds& kinds)
{
    Library::Row row;
    row.number = entry.number;
    row.path = entry.path;
    // Any existing file counts, whatever its extension.
    switch (kinds.kindOf(entry.path)) {
    case PathKind::File:
        row.name = fileNameOf(entry.path);
        row.status = kStatusNormal;
        row.type = kTypeFile;
        break;
    case PathKind::Folder:
        row.name = folderNameOf(entry.path);
        row.status = kStatusNormal;
        row.type = kTypeFolder;
        break;
    case PathKind::Missing:
        row.name = folderNameOf(entry.path);
        row.status = kStatusMissing;
        break;
    }
    return row;
}

// number=path per entry with a path, in file order; a number listed twice keeps its first
// line (both occurrences carry the same stored value). Appending with a seen-set keeps this
// linear where setting each line by name would scan the list every time.
NameValueList mapOf(const QList<LibraryEntry>& entries)
{
    NameValueList map;
    map.reserve(int(entries.size()));
    for (const LibraryEntry& e : entries) {
        if (!e.path.isEmpty())
            map.appendIfNew(e.number, e.path);
    }
    return map;
}

} // namespace

bool Library::Row::normal() const
{
    return status == kStatusNormal;
}

Library::Library(ProgramFolder folder, QObject* parent) : QObject(parent), m_folder(std::move(folder)) {}

void Library::load()
{
    const QList<LibraryEntry> entries = readLibraryEntries(m_folder, &m_deciphered);
    QList<Row> rows;
    rows.reserve(entries.size());
    PathKinds kinds;
    for (const LibraryEntry& e : entries)
        rows.append(rowFor(e, kinds));
    m_rows = std::move(rows);
    m_musicLib = mapOf(entries);
    emit changed();
}

void Library::addFiles(const QStringList& paths)
{
    QStringList stored;
    for (const QString& path : paths)
        stored << storedForm(path);
    addStored(stored);
}

QString Library::storedFolder(const QString& path)
{
    QString stored = storedForm(path);
    if (!isFolderPath(stored))
        stored += folderMark();
    return stored;
}

void Library::addFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    addStored({storedFolder(path)});
}

QList<LibraryEntry> Library::addPaths(const QStringList& paths)
{
    QStringList stored;
    for (const QString& path : paths)
        stored << (QFileInfo(path).isDir() ? storedFolder(path) : storedForm(path));
    return addStored(stored);
}

QList<LibraryEntry> Library::addStored(const QStringList& stored)
{
    if (stored.isEmpty())
        return {};
    QList<LibraryEntry> added;
    const QString file = m_folder.timeMusicList();
    const Error failure(QStringLiteral("Unable to write to %1").arg(QFileInfo(file).absoluteFilePath()));
    for (const QString& s : stored) {
        if (QString why = unstorablePath(s); !why.isEmpty()) {
            m_lastError = why;
            throw failure;
        }
    }
    {
        // From choosing the numbers to writing them no other writer may add: it would pick
        // the same numbers. All entries of one addition are one write.
        storage::WriteLock lock(file);
        if (!lock.isHeld()) {
            m_lastError = lock.error();
            throw failure;
        }
        LibraryNumbers numbers(m_folder);
        ini::Batch batch(file);
        const ValueCipher cipher;
        for (const QString& s : stored) {
            added.append({QString::number(numbers.take()), s});
            batch.write(kMusicSection, added.last().number, cipher.encipherText(s));
        }
        if (!batch.commit()) {
            m_lastError = ini::lastWriteError();
            load();
            throw failure;
        }
    }
    m_lastError.clear();
    load();
    return added;
}

bool Library::remove(const QString& number)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).number == number)
            return removeRow(i);
    }
    // Not shown (the file changed since the last load): the line still goes.
    const bool ok = ini::deleteKey(m_folder.timeMusicList(), kMusicSection, number);
    reloadMap();
    emit changed();
    writeCount();
    return ok;
}

bool Library::removeRow(int index)
{
    if (index < 0 || index >= m_rows.size())
        return false;
    const bool ok = ini::deleteKey(m_folder.timeMusicList(), kMusicSection, m_rows.at(index).number);
    if (ok)
        m_rows.removeAt(index);
    reloadMap();
    emit changed();
    writeCount();
    return ok;
}

bool Library::clear()
{
    const bool ok = ini::eraseSection(m_folder.timeMusicList(), kMusicSection);
    if (ok)
        m_rows.clear();
    reloadMap();
    emit changed();
    writeCount();
    return ok;
}

bool Library::removeAbnormal()
{
    // One write for all of them: a prune stopped part-way (killed, a full disk) leaves every
    // entry or none of them removed, never some.
    ini::Batch batch(m_folder.timeMusicList());
    QList<Row> kept;
    kept.reserve(m_rows.size());
    for (const Row& row : std::as_const(m_rows)) {
        if (row.normal())
            kept.append(row);
        else
            batch.remove(kMusicSection, row.number);
    }
    const bool ok = batch.isEmpty() || batch.commit();
    if (ok)
        m_rows = std::move(kept);
    reloadMap();
    emit changed();
    writeCount();
    return ok;
}

void Library::reloadMap()
{
    m_musicLib = mapOf(readLibraryEntries(m_folder, &m_deciphered));
}

void Library::writeCount()
{
    m_countError.clear();
    const qint64 count = ini::readSection(m_folder.timeMusicList(), kMusicSection).size();
    try {
        ini::writeEncryptedInteger(m_folder.userDat(), QStringLiteral("admin"), QStringLiteral("lib"), count);
    } catch (const Error& e) {
        const QString why = ini::lastWriteError();
        m_countError = why.isEmpty() ? e.message() : e.message() + QStringLiteral(": ") + why;
        if (m_countFailureRaises)
            throw;
    }
}

QString unstorablePath(const QString& path)
{
    for (QChar c : path) {
        if (c.category() == QChar::Other_Control) {
            QString shown = path;
            for (QChar& s : shown)
                if (s.category() == QChar::Other_Control)
                    s = u'?';
            return QStringLiteral(
                       "a path with a control character (a line break, a tab) cannot be stored: %1")
                .arg(shown);
        }
    }
    return QString();
}

QString fileNameOf(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path.at(i)))
            return path.mid(i + 1);
    }
    return path;
}

QString folderNameOf(const QString& path)
{
    // Everything up to and including the last separator, without a trailing slash or
    // backslash: "D:\Music\Bells\" -> "D:\Music\Bells", "D:\Music\a.mp3" -> "D:\Music",
    // "C:\" -> "C:", whose file name is empty.
    qsizetype end = path.size();
    while (end > 0 && !isSeparator(path.at(end - 1)))
        --end;
    QString dir = path.left(end);
    if (dir.endsWith(u'\\') || dir.endsWith(u'/'))
        dir.chop(1);
    return fileNameOf(dir);
}

bool isFolderPath(const QString& path)
{
    return path.endsWith(u'\\') || path.endsWith(u'/');
}

} // namespace lq
