#include "storage/ini/IniParsed.h"

#include "storage/ini/IniBytes.h"

namespace lq::ini {

namespace {

using detail::charLength;
using detail::isBlank;
using detail::isLeadByte;

// The trimmed text, not copied: it points into the parsed bytes, which never change after the
// parse and live as long as the lines that name them (a schedule has a line per second).
QByteArray trimmedName(const char* p, qsizetype begin, qsizetype end)
{
    while (begin < end && isBlank(p[begin]))
        ++begin;
    while (end > begin && isBlank(p[end - 1]))
        --end;
    return QByteArray::fromRawData(p + begin, end - begin);
}

} // namespace

namespace detail {

void classify(const char* p, Line& line)
{
    qsizetype i = line.start;
    while (i < line.end && isBlank(p[i]))
        ++i;
    if (i == line.end) {
        line.kind = Line::Blank;
        return;
    }
    if (p[i] == ';') {
        line.kind = Line::Comment;
        return;
    }
    if (p[i] == '[') {
        // The name ends at the last "]"; a "[" line without one is an ordinary line.
        qsizetype close = -1;
        for (qsizetype j = i + 1; j < line.end; j += charLength(p, j, line.end)) {
            if (p[j] == ']')
                close = j;
        }
        if (close >= 0) {
            line.kind = Line::Header;
            line.name = trimmedName(p, i + 1, close);
            return;
        }
    }
    for (qsizetype j = i; j < line.end; j += charLength(p, j, line.end)) {
        if (p[j] == '=') {
            line.name = trimmedName(p, i, j);
            // "=value" names no key anybody could ask for; it is kept as text only.
            if (!line.name.isEmpty()) {
                line.kind = Line::Key;
                line.valueStart = j + 1;
            }
            return;
        }
    }
    line.kind = Line::Other;
}

namespace {

// Keeps the first value of a name with one hash look-up instead of a look-up and an insert:
// a schedule file has a key line per second of the day.
void insertFirst(QHash<QByteArray, int>& hash, const QByteArray& key, int value)
{
    const qsizetype before = hash.size();
    int& slot = hash[key];
    if (hash.size() != before)
        slot = value;
}

} // namespace

std::shared_ptr<Parsed> parse(QByteArray bytes)
{
    auto out = std::make_shared<Parsed>();
    out->bytes = std::move(bytes);
    const char* p = out->bytes.constData();
    const qsizetype size = out->bytes.size();

    // A UTF-8 byte order mark (left by text editors) is skipped, so the first section of such a
    // file is still found; its bytes stay in the file untouched.
    qsizetype pos = 0;
    if (out->bytes.startsWith("\xEF\xBB\xBF"))
        pos = 3;

    out->lines.reserve(out->bytes.count('\n') + 1);
    Section* current = nullptr;
    while (pos < size) {
        Line line;
        line.start = pos;
        qsizetype i = pos;
        while (i < size && p[i] != '\r' && p[i] != '\n')
            ++i;
        line.end = i;
        if (i < size) {
            if (p[i] == '\r' && i + 1 < size && p[i + 1] == '\n')
                i += 2;
            else
                ++i;
        }
        line.next = i;
        pos = i;
        classify(p, line);

        const int index = int(out->lines.size());
        if (line.kind == Line::Header) {
            if (current)
                current->end = index;
            Section s;
            s.name = line.name;
            s.header = index;
            out->sections.append(std::move(s));
            current = &out->sections.last();
        } else if (line.kind == Line::Key && current) {
            current->keys.append(index);
        }
        out->lines.append(std::move(line));
    }
    if (current)
        current->end = int(out->lines.size());
    // The name indexes are built once each section's size is known: a hash grown one key at a
    // time would be rebuilt over and over for a section of tens of thousands of keys.
    out->firstSection.reserve(out->sections.size());
    for (int i = 0; i < out->sections.size(); ++i) {
        Section& s = out->sections[i];
        // A repeated section is parsed but never found: the first one is used.
        insertFirst(out->firstSection, foldName(s.name), i);
        s.firstKey.reserve(s.keys.size());
        for (int index : std::as_const(s.keys))
            insertFirst(s.firstKey, foldName(out->lines.at(index).name), index);
    }
    return out;
}

QByteArrayView valueView(const Parsed& f, int lineIndex)
{
    const Line& line = f.lines.at(lineIndex);
    const char* p = f.bytes.constData();
    qsizetype begin = line.valueStart;
    qsizetype end = line.end;
    while (begin < end && isBlank(p[begin]))
        ++begin;
    while (end > begin && isBlank(p[end - 1]))
        --end;
    if (end - begin >= 2 && (p[begin] == '"' || p[begin] == '\'') && p[end - 1] == p[begin]) {
        ++begin;
        --end;
    }
    return QByteArrayView(p + begin, end - begin);
}

QByteArray valueOf(const Parsed& f, int lineIndex)
{
    const QByteArrayView v = valueView(f, lineIndex);
    return v.size() <= kMaxValueBytes ? v.toByteArray() : cutToBytes(v.toByteArray(), kMaxValueBytes);
}

} // namespace detail


} // namespace lq::ini
