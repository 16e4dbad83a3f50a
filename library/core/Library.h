#pragma once

#include "library/core/LibraryFile.h"
#include "storage/ini/NameValueList.h"
#include "storage/files/ProgramFolder.h"

#include <QHash>
#include <QList>
#include <QObject>

namespace lq {

// The audio library: numbered files and folders in section "Music" of TimeMusicList.ini
// (paths enciphered), the count in user.dat, and the map number=path the schedule plays from.
class Library : public QObject
{
    Q_OBJECT
public:
    struct Row
    {
        QString number;
        QString name;   // file name, or folder name for folders and missing entries
        QString status; // "正常" or "目录或音频文件不存在"
        QString type;   // "音频文件", "目录" or empty
        QString path;
        bool normal() const;
    };

    explicit Library(ProgramFolder folder, QObject* parent = nullptr);

    // Rebuilds the rows and the map from the file (LoadMusicLib).
    void load();
    const NameValueList& musicLib() const { return m_musicLib; }
    const QList<Row>& rows() const { return m_rows; }

    // Additions number from the largest key + 1 (see LibraryNumbers). All paths of one call
    // are one write under the writers' lock: all land or none. They raise lq::Error when a key
    // is not a number or the file cannot be written (lastError() then says why), and reload
    // afterwards.
    void addFiles(const QStringList& paths);
    void addFolder(const QString& path);
    // Files and folders in one addition, numbered in the order given (a folder is told by
    // looking at the path now). Returns the numbers this call wrote with their paths as stored,
    // in the order given: rows() may also hold what another writer added meanwhile.
    QList<LibraryEntry> addPaths(const QStringList& paths);
    // Removals; false when the file could not be written. A row leaves rows() only when its
    // line left the file. The map follows the file after every removal, so a removed number no
    // longer leads to its old path. Each removal then writes the count of the entries left to
    // user.dat; a failure of that enciphered write raises lq::Error (after the removal is done
    // and changed() was emitted), unless setCountFailureRaises(false) was called: then the
    // removal returns as it went, and countError() says why the count was not stored.
    bool remove(const QString& number); // the first row with that number
    bool removeRow(int index);
    bool clear();
    // Removes every row whose status is not "正常" as the last load() found it; the paths are
    // not examined again.
    bool removeAbnormal();

    // The window reports a count it could not store like any refused write; a script needs to
    // tell the removal (done) from its count (a warning).
    void setCountFailureRaises(bool raises) { m_countFailureRaises = raises; }
    // Why the count after the last removal was not stored; empty when it was.
    const QString& countError() const { return m_countError; }

    const ProgramFolder& folder() const { return m_folder; }
    // Why the last failed addition failed, in words (empty after a success).
    const QString& lastError() const { return m_lastError; }

Q_SIGNALS:
    void changed();

private:
    static QString storedFolder(const QString& path);
    QList<LibraryEntry> addStored(const QStringList& stored);
    void reloadMap();
    void writeCount();

    ProgramFolder m_folder;
    NameValueList m_musicLib;
    QList<Row> m_rows;
    // Deciphered paths by stored text, so a reload after each change does not decipher the
    // whole library again.
    DecipheredLibrary m_deciphered;
    QString m_lastError;
    QString m_countError;
    bool m_countFailureRaises = true;
};

// Why a path cannot be stored in the library, empty when it can: a control character (a line
// break, a tab) would split its row wherever the library is listed line by line or field by
// field (`lingquanctl library list`, the journal's tracks), so every reader would get it back
// in pieces.
QString unstorablePath(const QString& path);

// Name rules for paths; they split at "\", "/" and ":", so a stored path with backslashes and
// a drive letter ("D:\Music\a.mp3") shows its name too.
QString fileNameOf(const QString& path);
QString folderNameOf(const QString& path);
// A path ending in "\" or "/" is a folder entry.
bool isFolderPath(const QString& path);

// What the track picker hands back.
struct PickResult
{
    bool ok = false;      // confirmed with "&确定"
    int type = 0;         // 1 files, 2 folders, 0 none chosen
    NameValueList picked; // number=name, in list order
};

// The track picker as the schedule editor uses it; the dialog implements it, tests fake it.
class TrackPicker
{
public:
    virtual ~TrackPicker() = default;
    // Shows the picker with the files list (initialType 1) or the folders list (2).
    virtual PickResult pick(int initialType) = 0;
};

} // namespace lq
