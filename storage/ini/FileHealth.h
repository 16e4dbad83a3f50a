#pragma once

#include <QList>
#include <QString>

// What the data check needs to know about a data file beyond its values: whether it can be
// read as an INI file at all, and which names occur more than once (readers see only the first).
namespace lq::ini {

struct FileHealth
{
    enum Status
    {
        Ok,
        Missing,
        NotAFile,   // a folder, a pipe, a device
        Unreadable, // no permission, an I/O error
        NotText     // UTF-16, binary, or text that is not code page 936
    };
    struct Duplicate
    {
        QString section;
        QString key; // empty for a section that occurs more than once
        int count = 0;
    };

    Status status = Ok;
    QString detail; // why, in words, for every status but Ok and Missing
    QList<Duplicate> duplicates;
    int moreDuplicates = 0; // duplicated names beyond those listed
};

// Never opens anything but a regular file, so a pipe in a data file's place cannot block it.
// At most maxListed duplicates are listed; the rest are counted.
FileHealth inspectFile(const QString& path, int maxListed = 20);

} // namespace lq::ini
