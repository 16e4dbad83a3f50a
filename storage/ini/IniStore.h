#pragma once

#include "storage/ini/IniBytes.h"
#include "storage/ini/NameValueList.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lq::storage {
class WriteLock;
}

// The settings store: INI files in code page 936, one operation per call. Every call sees the
// file as it is on disk at that moment (a parsed copy is kept only while the file is unchanged).
// Section and key names match without regard to ASCII letter case; a rewritten key changes
// its own line only; every other line stays byte-identical. Each write holds the writers' lock
// of the folder and lands whole or not at all (storage/files/SafeWrite.h).
//
// The plain functions raise nothing: reads fall back to the caller's default, writers report
// success (true) or failure (false) to whoever wants to tell the user. Batch, several changes
// in one write, lives here too: it is the same writer, and its changes are applied by the same
// code as the single writes.
namespace lq::ini {

// A section listing through a fixed buffer of this many bytes (a terminator after each name)
// stops after about a thousand short keys and loses the rest. This store lists every key
// instead; the size is kept for the test that a long section is listed whole.
constexpr int kMaxSectionListBytes = 16384;

QString readString(const QString& file, const QString& section, const QString& key,
                   const QString& defaultValue);
// A value longer than kMaxValueBytes is refused (false): it would read back cut.
bool writeString(const QString& file, const QString& section, const QString& key,
                 const QString& value);
// The section's key names in file order, all of them (empty when the file or section is missing).
QStringList readSection(const QString& file, const QString& section);
// One "key=value" line per key in file order; a key listed twice gives two lines that both
// carry the first occurrence's value.
NameValueList readSectionValues(const QString& file, const QString& section);
// Why a key would not read back as given under the INI rules (../shared/ini-rules.md): empty
// when it would. Blanks around a key are trimmed, a line that starts with ";" is a comment and
// one that starts with "[" a section header, the first "=" ends the key, a line break ends the
// line, and a character code page 936 lacks comes back as another. Every write refuses such a
// key (false, lastWriteError() says why) rather than store a comment or another key.
QString unreadableKey(const QString& key);
// The same for a section name (blanks around it are trimmed, a line break ends the header).
QString unreadableSection(const QString& section);
// A missing key is no failure (true, file unchanged).
bool deleteKey(const QString& file, const QString& section, const QString& key);
bool eraseSection(const QString& file, const QString& section);

// Why the last write of this thread that returned false failed, in words (a full disk, a value
// too long, the writers' lock not free in time).
QString lastWriteError();
// "Unable to write to <full path>: <lastWriteError()>", as the window reports a refused setting.
QString writeFailureText(const QString& file);

// Several changes to one file that belong together (a schedule entry's line and its parameter
// line, an editor's save) made as one write: under the writers' lock, the file read once, every
// change applied in order, and the result stored once. Either all land or none.
class Batch
{
public:
    struct Change
    {
        enum Kind
        {
            Write,
            Delete,
            Erase
        } kind;
        QString section;
        QString key;
        QString value;
    };

    explicit Batch(QString file);
    Batch& write(const QString& section, const QString& key, const QString& value);
    Batch& remove(const QString& section, const QString& key);
    Batch& erase(const QString& section);
    bool isEmpty() const { return m_changes.isEmpty(); }
    // False, with the file unchanged, when any change cannot be stored or the write fails.
    bool commit();

private:
    bool commitLocked(const storage::WriteLock& lock, bool& lockLost);

    QString m_file;
    QList<Change> m_changes;
};

} // namespace lq::ini
