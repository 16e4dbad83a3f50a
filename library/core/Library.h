#pragma once

#include "storage/NameValueList.h"
#include "storage/ProgramFolder.h"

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

    // Additions number from the largest key + 1. They raise lq::Error when a key is not a
    // number or the file cannot be written, and reload afterwards.
    void addFiles(const QStringList& paths);
    void addFolder(const QString& path);
    // Removals; false when the file could not be written.
    bool remove(const QString& number);
    bool clear();
    bool removeAbnormal();

    const ProgramFolder& folder() const { return m_folder; }

Q_SIGNALS:
    void changed();

private:
    ProgramFolder m_folder;
    NameValueList m_musicLib;
    QList<Row> m_rows;
};

// Name rules for paths; they split at "\", "/" and ":" so paths written on Windows show too.
QString fileNameOf(const QString& path);
QString folderNameOf(const QString& path);
// A path ending in "\" or "/" is a folder entry.
bool isFolderPath(const QString& path);

// What the track picker hands back.
struct PickResult
{
    bool ok = false;          // confirmed with "&确定"
    int type = 0;             // 1 files, 2 folders, 0 none chosen
    NameValueList picked;     // number=name, in list order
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
