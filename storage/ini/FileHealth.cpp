/*
 * Judges a data file in stages and stops at the first problem: a stat for existence and type, a
 * load through the parse cache, byte checks for UTF-16 marks, zero bytes and a code page 936 round
 * trip, then a check for any section. Only a file that passes all of these is scanned for sections
 * and keys repeated under folded names.
 */
#include "storage/ini/FileHealth.h"

#include "storage/ini/Codec.h"
#include "storage/ini/ParseCache.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace lq::ini {

using namespace detail;

FileHealth inspectFile(const QString& path, int maxListed)
{
    FileHealth h;
    struct stat st
    {
    };
    // stat looks at the path without opening it; ENOTDIR, a file standing where a folder of the
    // path should be, also counts as missing.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            h.status = FileHealth::Missing;
        } else {
            h.status = FileHealth::Unreadable;
            h.detail = QString::fromLocal8Bit(std::strerror(errno));
        }
        return h;
    }
    if (!S_ISREG(st.st_mode)) {
        h.status = FileHealth::NotAFile;
        h.detail = S_ISDIR(st.st_mode) ? QStringLiteral("is a folder, not a file") : QStringLiteral("is not a regular file");
        return h;
    }
    // Read and parsed through the store, so the check's own reads that follow reuse this copy.
    std::shared_ptr<const Parsed> f;
    if (load(path, f) != LoadResult::Loaded) {
        // The file is opened here only to take Qt's error text for detail.
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        h.status = FileHealth::Unreadable;
        h.detail = file.errorString();
        return h;
    }
    const QByteArray& bytes = f->bytes;

    // These two byte pairs are the UTF-16 byte order marks, little-endian and big-endian.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        h.status = FileHealth::NotText;
        h.detail = QStringLiteral("is UTF-16 text; the program reads code page 936 only");
        return h;
    }
    if (bytes.contains('\0')) {
        h.status = FileHealth::NotText;
        h.detail = QStringLiteral("holds zero bytes: binary data or UTF-16 text, not code page 936 text");
        return h;
    }
    // Bytes that are no code page 936 text do not survive the way there and back. Plain ASCII
    // (most of these files) needs no decoding.
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char ch) { return uchar(ch) < 0x80; });
    if (!ascii) {
        QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError() || text.contains(QChar::ReplacementCharacter) || codec::toLocal8(text) != bytes) {
            h.status = FileHealth::NotText;
            h.detail = QStringLiteral("is not code page 936 text");
            return h;
        }
    }

    // A file holding only blanks and line ends passes, like an empty one.
    if (f->sections.isEmpty() && !bytes.trimmed().isEmpty()) {
        h.status = FileHealth::NotText;
        h.detail = QStringLiteral("has no [section] line");
        return h;
    }
    // Lists a duplicate while fewer than maxListed are listed and counts the rest; an empty key
    // marks a repeated section.
    auto add = [&](const QByteArray& section, const QByteArray& key, int count) {
        if (h.duplicates.size() < maxListed)
            h.duplicates.append({codec::fromLocal8(section), codec::fromLocal8(key), count});
        else
            ++h.moreDuplicates;
    };
    QHash<QByteArray, int> sectionCount;
    for (const Section& s : f->sections)
        ++sectionCount[foldName(s.name)];
    QHash<QByteArray, bool> sectionReported;
    // Each repeated section name is reported once, at its first occurrence: [Bells], [bells] and
    // [BELLS] give one entry with count 3.
    for (const Section& s : f->sections) {
        const QByteArray folded = foldName(s.name);
        if (sectionCount.value(folded) > 1 && !sectionReported.value(folded)) {
            sectionReported.insert(folded, true);
            add(s.name, {}, sectionCount.value(folded));
        }
        // The section's first-key index already holds one name per distinct key.
        if (s.firstKey.size() == s.keys.size())
            continue;
        QHash<QByteArray, int> keyCount;
        for (int line : s.keys)
            ++keyCount[foldName(f->lines.at(line).name)];
        if (keyCount.size() == s.keys.size())
            continue;
        for (int line : s.keys) {
            const QByteArray& name = f->lines.at(line).name;
            const int n = keyCount.value(foldName(name));
            // A repeated key is listed once, at the line firstKey holds for it: keys a, A and b
            // give one entry for a with count 2.
            if (n > 1 && s.firstKey.value(foldName(name)) == line)
                add(s.name, name, n);
        }
    }
    return h;
}

} // namespace lq::ini
