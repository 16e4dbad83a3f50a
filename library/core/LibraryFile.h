#pragma once

#include "storage/files/ProgramFolder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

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
// What an earlier read deciphered, line by line of the section's listing.
struct DecipheredLibrary
{
    QStringList lines; // "number=stored text"
    QStringList paths;
};

// `known`, when given, holds what an earlier read deciphered: the cipher is a pure function of
// the stored text, so a line found unchanged at its place (a reload after an addition or a
// change of one item) is not deciphered again. On return it holds this read.
QList<LibraryEntry> readLibraryEntries(const ProgramFolder& folder, DecipheredLibrary* known = nullptr);

// Hands out library numbers for additions: the largest key of section "Music" + 1 (1 for an
// empty section), never a number that is already a key, and never past the largest number a
// reader can take (2147483647): past it, the lowest free number from 1. Raises
// lq::Error("'<key>' is not a valid integer value") for a key that is not a decimal integer,
// and lq::Error when no number is free. Reads the section once; hold the writers' lock from
// here until the additions are written, or another writer may take the same numbers.
class LibraryNumbers
{
public:
    explicit LibraryNumbers(const ProgramFolder& folder);
    qint64 take();

private:
    QSet<qint64> m_taken;
    qint64 m_top = 0;
};

// The number the next addition gets: the largest key of section "Music" + 1 (1 for an empty
// section). Raises lq::Error("'<key>' is not a valid integer value") for a key that is not a
// decimal integer. Never hands out a number that is already a key of the section, even when
// the listing of a very large section was cut short by the store's listing limit.
qint64 nextLibraryNumber(const ProgramFolder& folder);
// Whether the number is a key of section "Music" right now.
bool libraryNumberTaken(const ProgramFolder& folder, qint64 number);

} // namespace lq
