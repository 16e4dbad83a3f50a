#pragma once

#include "storage/ProgramFolder.h"

#include <QHash>
#include <QList>
#include <QString>

namespace lq {

// One line of section "Music" as stored: the number and the deciphered path (empty when the
// stored text is empty or deciphers to nothing).
struct LibraryEntry
{
    QString number;
    QString path;
};

// Every entry of section "Music" of TimeMusicList.ini in file order, read as the file is now.
// One listing of the section and one cipher set-up for all entries, so a large library costs a
// single pass over the file instead of one read per entry.
// `known`, when given, maps stored texts to their deciphered paths from an earlier read: the
// cipher is a pure function of the stored text, so those are reused instead of deciphered
// again, and on return it holds exactly the texts of this read.
QList<LibraryEntry> readLibraryEntries(const ProgramFolder& folder, QHash<QString, QString>* known = nullptr);

// The number the next addition gets: the largest key of section "Music" + 1 (1 for an empty
// section). Raises lq::Error("'<key>' is not a valid integer value") for a key that is not a
// decimal integer. Never hands out a number that is already a key of the section, even when
// the listing of a very large section was cut short by the store's listing limit.
qint64 nextLibraryNumber(const ProgramFolder& folder);
// Whether the number is a key of section "Music" right now.
bool libraryNumberTaken(const ProgramFolder& folder, qint64 number);

} // namespace lq
