#include "storage/ini/IniStore.h"
#include "storage/files/OwnWrites.h"

#include "storage/ini/Codec.h"
#include "storage/ini/ParseCache.h"
#include "storage/files/SafeWrite.h"
#include "storage/files/WriteLock.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lq::ini {

using namespace detail;

namespace {

bool isSingleLine(const QByteArray& text)
{
    return !text.contains('\r') && !text.contains('\n');
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// What every name shares: blanks around it, line breaks and characters the code page lacks.
QString unreadableName(const QString& name, const QString& what)
{
    if (name.isEmpty())
        return QStringLiteral("an empty %1 cannot be read back").arg(what);
    if (isBlank(name.front()) || isBlank(name.back()))
        return QStringLiteral("the blanks around %1 \"%2\" would be read back without them").arg(what, name);
    if (name.contains(u'\r') || name.contains(u'\n') || name.contains(QChar(0)))
        return QStringLiteral("%1 \"%2\" holds a line break")
            .arg(what, QString(name).replace(u'\n', u' ').replace(u'\r', u' '));
    if (codec::fromLocal8(codec::toLocal8(name)) != name)
        return QStringLiteral("%1 \"%2\" holds a character the file's code page lacks").arg(what, name);
    return QString();
}

} // namespace

QString unreadableKey(const QString& key)
{
    const QString common = unreadableName(key, QStringLiteral("key"));
    if (!common.isEmpty())
        return common;
    if (key.startsWith(u';'))
        return QStringLiteral("key \"%1\" would be read back as a comment (it starts with \";\")").arg(key);
    if (key.startsWith(u'['))
        return QStringLiteral("key \"%1\" would be read back as a section header (it starts with \"[\")")
            .arg(key);
    if (key.contains(u'='))
        return QStringLiteral("key \"%1\" would be cut at its \"=\"").arg(key);
    return QString();
}

QString unreadableSection(const QString& section)
{
    return unreadableName(section, QStringLiteral("section"));
}

namespace {

// The section of a file for the readers; null when the file cannot be read or has no such
// section. `f` keeps the parsed copy the section points into.
const Section* sectionToRead(const QString& file, const QString& section, std::shared_ptr<const Parsed>& f)
{
    if (load(file, f) != LoadResult::Loaded)
        return nullptr;
    return f->section(codec::toLocal8(section));
}

} // namespace

QString readString(const QString& file, const QString& section, const QString& key,
                   const QString& defaultValue)
{
    std::shared_ptr<const Parsed> f;
    const Section* s = sectionToRead(file, section, f);
    if (!s)
        return defaultValue;
    const int line = f->keyLine(*s, codec::toLocal8(key));
    if (line < 0)
        return defaultValue;
    return codec::fromLocal8(valueOf(*f, line));
}

namespace {

// Key names of a section in file order. Every key is listed: a listing cut at a buffer size
// would silently drop schedule entries past about 1,800 (bells that never ring) and library
// entries past about 3,500 (numbers that vanish and are then handed out again).
QList<int> listedKeys(const Parsed&, const Section& s)
{
    return s.keys;
}

} // namespace

QStringList readSection(const QString& file, const QString& section)
{
    std::shared_ptr<const Parsed> f;
    const Section* s = sectionToRead(file, section, f);
    if (!s)
        return {};
    QStringList out;
    for (int line : listedKeys(*f, *s))
        out.append(codec::fromLocal8(f->lines.at(line).name));
    return out;
}

namespace {

NameValueList listingOf(const Parsed& f, const Section& s)
{
    QStringList lines;
    lines.reserve(s.keys.size());
    QByteArray line;
    for (int index : s.keys) {
        const QByteArray& name = f.lines.at(index).name;
        // Each listed name is read again by name, so a repeated key carries its first value.
        const int first = f.firstLineLike(s, index);
        const QByteArrayView value = valueView(f, first);
        line.clear();
        line += name;
        line += '=';
        if (value.size() <= kMaxValueBytes)
            line += value;
        else
            line += valueOf(f, first);
        lines.append(codec::fromLocal8(line));
    }
    return NameValueList(std::move(lines));
}

} // namespace

NameValueList readSectionValues(const QString& file, const QString& section)
{
    std::shared_ptr<const Parsed> f;
    const Section* s = sectionToRead(file, section, f);
    if (!s)
        return {};
    const QByteArray folded = foldName(codec::toLocal8(section));
    {
        QMutexLocker lock(&f->listingsMutex);
        const auto it = f->listings.constFind(folded);
        if (it != f->listings.cend())
            return *it;
    }
    const NameValueList out = listingOf(*f, *s);
    QMutexLocker lock(&f->listingsMutex);
    f->listings.insert(folded, out);
    return out;
}

namespace {

thread_local QString t_lastError;

bool failWith(const QString& text)
{
    t_lastError = text;
    return false;
}

// The file's new bytes after one change; false when the change cannot be stored faithfully.
bool applyChange(const Parsed& f, const Batch::Change& c, QByteArray& out)
{
    const QByteArray sectionBytes = codec::toLocal8(c.section);
    out = f.bytes;
    const Section* s = f.section(sectionBytes);
    if (c.kind == Batch::Change::Erase) {
        if (!s)
            return true;
        const qsizetype from = f.lines.at(s->header).start;
        const qsizetype to = f.lines.at(s->end - 1).next;
        out.remove(from, to - from);
        return true;
    }
    const QByteArray keyBytes = codec::toLocal8(c.key);
    if (c.kind == Batch::Change::Delete) {
        const int lineIndex = s ? f.keyLine(*s, keyBytes) : -1;
        if (lineIndex >= 0) {
            const Line& line = f.lines.at(lineIndex);
            out.remove(line.start, line.next - line.start);
        }
        return true;
    }

    if (QString why = unreadableKey(c.key); !why.isEmpty())
        return failWith(why);
    if (QString why = unreadableSection(c.section); !why.isEmpty())
        return failWith(why);
    const QByteArray valueBytes = codec::toLocal8(c.value);
    // A line break would split the entry into lines that read back as something else; "=" in
    // a key would move the split point. Neither can be stored faithfully.
    if (keyBytes.trimmed().isEmpty() || keyBytes.contains('=') || !isSingleLine(keyBytes) ||
        !isSingleLine(sectionBytes) || !isSingleLine(valueBytes))
        return failWith(QStringLiteral("key %1 or its value cannot be stored on one line").arg(c.key));
    // Every reader takes at most this many bytes: a longer value would come back cut (a path
    // that never plays), so it is refused instead of stored.
    if (valueBytes.size() > kMaxValueBytes)
        return failWith(QStringLiteral("the value of %1 is %2 bytes long; at most %3 bytes can be read back")
                            .arg(c.key)
                            .arg(valueBytes.size())
                            .arg(kMaxValueBytes));

    if (!s) {
        if (f.lastLineOpen())
            out += "\r\n";
        out += '[' + sectionBytes + "]\r\n" + keyBytes + '=' + valueBytes + "\r\n";
    } else if (const int lineIndex = f.keyLine(*s, keyBytes); lineIndex >= 0) {
        const Line& line = f.lines.at(lineIndex);
        out.replace(line.start, line.next - line.start, line.name + '=' + valueBytes + "\r\n");
    } else {
        int last = s->header;
        for (int i = s->end - 1; i > s->header; --i) {
            if (f.lines.at(i).kind != Line::Blank) {
                last = i;
                break;
            }
        }
        const Line& after = f.lines.at(last);
        QByteArray insert;
        if (after.next == after.end)
            insert += "\r\n";
        insert += keyBytes + '=' + valueBytes + "\r\n";
        out.insert(after.next, insert);
    }
    return true;
}

} // namespace

QString lastWriteError()
{
    return t_lastError;
}

QString writeFailureText(const QString& file)
{
    const QString text = QStringLiteral("Unable to write to %1").arg(QFileInfo(file).absoluteFilePath());
    return t_lastError.isEmpty() ? text : text + QStringLiteral(": ") + t_lastError;
}

Batch::Batch(QString file) : m_file(std::move(file)) {}

Batch& Batch::write(const QString& section, const QString& key, const QString& value)
{
    m_changes.append({Change::Write, section, key, value});
    return *this;
}

Batch& Batch::remove(const QString& section, const QString& key)
{
    m_changes.append({Change::Delete, section, key, {}});
    return *this;
}

Batch& Batch::erase(const QString& section)
{
    m_changes.append({Change::Erase, section, {}, {}});
    return *this;
}

bool Batch::commit()
{
    t_lastError.clear();
    if (m_changes.isEmpty())
        return true;
    for (int attempt = 1;; ++attempt) {
        storage::WriteLock lock(m_file);
        if (!lock.isHeld())
            return failWith(lock.error());
        bool lockLost = false;
        if (commitLocked(lock, lockLost))
            return true;
        if (!lockLost)
            return false;
        // The lock file was removed or replaced while we held it, so another writer may have
        // written meanwhile: start over from the file as it is now, under a lock taken again.
        // A lock held further out in this process cannot be taken again from here.
        if (!lock.isOutermost() || attempt == 3)
            return failWith(QStringLiteral("the lock file %1 was removed or replaced while this write held it")
                                .arg(storage::WriteLock::lockFileFor(m_file)));
    }
}

bool Batch::commitLocked(const storage::WriteLock& lock, bool& lockLost)
{
    std::shared_ptr<const Parsed> f;
    const LoadResult r = load(m_file, f);
    if (r == LoadResult::Failed)
        return failWith(QStringLiteral("cannot read the file as it is now"));
    const QByteArray before = f->bytes;
    bool writes = false;
    for (int i = 0; i < m_changes.size(); ++i) {
        const Change& c = m_changes.at(i);
        writes = writes || c.kind == Change::Write;
        QByteArray out;
        if (!applyChange(*f, c, out))
            return false;
        if (out != f->bytes)
            f = parse(std::move(out));
    }
    // Already stored: nothing to write. A missing file is created by a write, never by a
    // deletion.
    if (f->bytes == before && (r == LoadResult::Loaded || !writes))
        return true;

    const qint64 writtenAt = nowNs();
    const storage::FileStamp stampBefore = storage::stampOf(m_file);
    QString error;
    const auto stillOurs = [&] {
        lockLost = !lock.stillHeld();
        return !lockLost;
    };
    if (!storage::replaceFile(m_file, f->bytes, &error, stillOurs)) {
        forget(m_file);
        return failWith(error);
    }
    storage::noteOwnWrite(m_file, stampBefore);
    rememberWritten(m_file, f->bytes, writtenAt);
    return true;
}

bool writeString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    return Batch(file).write(section, key, value).commit();
}

bool deleteKey(const QString& file, const QString& section, const QString& key)
{
    return Batch(file).remove(section, key).commit();
}

bool eraseSection(const QString& file, const QString& section)
{
    return Batch(file).erase(section).commit();
}

} // namespace lq::ini
