#pragma once

#include "storage/ini/IniBytes.h"
#include "storage/ini/NameValueList.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

// The store's parsed copy of a file, shared by its readers, its writers and the data check.
// Not for use outside storage/.
namespace lq::ini::detail {

struct Line
{
    enum Kind : quint8
    {
        Other,
        Blank,
        Comment,
        Header,
        Key
    };
    qsizetype start = 0; // first byte of the line (after a byte order mark on the first line)
    qsizetype end = 0;   // one past its text, before the line end
    qsizetype next = 0;  // one past its line end
    qsizetype valueStart = 0;
    Kind kind = Other;
    // Section name of a header, key of a key line, both trimmed as in the file. The bytes are
    // the parsed copy's own (not copied): copy them before the parsed copy may be gone.
    QByteArray name;
};

struct Section
{
    QByteArray name;
    int header = 0;
    int end = 0; // one past its last line
    QList<int> keys;
    QHash<QByteArray, int> firstKey; // folded key -> its first line
};

struct Parsed
{
    QByteArray bytes;
    QList<Line> lines;
    QList<Section> sections;
    QHash<QByteArray, int> firstSection; // folded name -> index of its first section

    const Section* section(const QByteArray& name) const
    {
        const auto it = firstSection.constFind(foldName(name));
        return it == firstSection.cend() ? nullptr : &sections.at(*it);
    }
    int keyLine(const Section& s, const QByteArray& key) const { return s.firstKey.value(foldName(key), -1); }
    // The first line with the name of key line `line`: a repeated key reads with its first
    // value. Without a repeated key in the section every line is its name's first.
    int firstLineLike(const Section& s, int line) const
    {
        return s.firstKey.size() == s.keys.size() ? line : keyLine(s, lines.at(line).name);
    }
    bool lastLineOpen() const { return !lines.isEmpty() && lines.last().next == lines.last().end; }

    // A section's name=value listing, made once per parsed copy: the due check, the schedule
    // tab and the next-bell panel all list the same long sections of the same file version.
    mutable QMutex listingsMutex;
    mutable QHash<QByteArray, NameValueList> listings; // folded section name -> listing
};

std::shared_ptr<Parsed> parse(QByteArray bytes);
// A key line's value as a read by key gives it: trimmed, one pair of quotes taken off, cut to
// the readers' limit.
QByteArray valueOf(const Parsed& f, int lineIndex);
// The same before the cut, without copying: a view into f.bytes.
QByteArrayView valueView(const Parsed& f, int lineIndex);

} // namespace lq::ini::detail
