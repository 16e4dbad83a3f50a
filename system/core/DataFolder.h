#pragma once

#include <QString>
#include <functional>

namespace lq {

// Where the data files (Config.ini, TimeMusicList.ini, user.dat) live. The window program and
// lingquanctl choose by the same rule, so both always work on the same files:
//   1. a folder named on the command line (lingquanctl --dir);
//   2. the environment variable LINGQUAN_DATA_DIR;
//   3. the program folder, when it is not one of the system's shared program folders and
//      this user can write there (a portable copy, a folder it was unpacked into, a build
//      folder) or it already holds data files (a folder this user may only read: its files are
//      used as they are, and what cannot be written there is refused with the store's reason);
//   4. the user's data folder, "<XDG data home>/lingquan" (~/.local/share/lingquan).
enum class DataFolderSource
{
    Option,
    Environment,
    ProgramFolder,
    UserData,
};

struct DataFolderChoice
{
    QString path; // absolute, cleaned, without a trailing separator
    DataFolderSource source = DataFolderSource::UserData;
    // A program folder this user cannot write to, chosen for the data files it holds.
    bool readOnly = false;
};

struct DataFolderInputs
{
    QString option;         // empty: not given
    QString environment;    // empty: unset
    QString programFolder;  // the executable's folder
    QString userDataFolder; // see userDataFolder()
    // Whether this user can create files in a folder.
    std::function<bool(const QString&)> writable;
    // Whether a folder holds one of the data files, readable by this user.
    std::function<bool(const QString&)> holdsDataFiles;
};

// The rule above, on given inputs (no look-ups of its own but `writable`).
DataFolderChoice chooseDataFolder(const DataFolderInputs& inputs);

// /usr/bin and its kind: writable for root, yet no place for one user's data files.
bool isSystemProgramFolder(const QString& folder);

// The rule on this machine: LINGQUAN_DATA_DIR, the real writability, the XDG data home.
DataFolderChoice dataFolderFor(const QString& programFolder, const QString& option = QString());

// "<XDG data home>/lingquan": $XDG_DATA_HOME when it is an absolute path, else ~/.local/share
// (where QStandardPaths::AppDataLocation would put a program named "lingquan").
QString userDataFolder();

// Whether this user can create files in `folder` (access rights, read-only mounts and the
// immutable attribute alike).
bool isWritableFolder(const QString& folder);

// Whether `folder` holds Config.ini, TimeMusicList.ini or user.dat as a file this user can read.
bool holdsReadableDataFiles(const QString& folder);

inline constexpr const char* kDataDirVariable = "LINGQUAN_DATA_DIR";

} // namespace lq
