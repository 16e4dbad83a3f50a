#pragma once

#include <QString>
#include <QStringList>

namespace lq::journal {

// Where journal lines go. Called from the journal's own thread, one line at a time.
class JournalWriter
{
public:
    virtual ~JournalWriter() = default;
    // Appends one line (without its line break); false when it did not reach the file.
    virtual bool append(const QString& line) = 0;
    // Appends lines in order; false when any did not reach the file. A writer that pays for
    // each call (a lock to wait for) takes them in one go.
    virtual bool appendAll(const QStringList& lines)
    {
        bool ok = true;
        for (const QString& line : lines)
            ok = append(line) && ok;
        return ok;
    }
};

// An append-only UTF-8 text file, one line a record. When a line would take the file past
// `maxBytes`, the file becomes "<path>.1", "<path>.1" becomes "<path>.2" and so on; the
// generation past `generations - 1` is dropped, so the journal never holds more than about
// maxBytes × generations on disk.
//
// The writers of one journal (the window program, the service, the companion's test ring)
// take the file's lock for the size check, the rotation and the lines. Another process that
// holds it longer than kLockWaitMs does not cost a line: the lines are then appended without
// it (each write whole, at the end), and only the rotation waits for a later write.
class FileJournalWriter final : public JournalWriter
{
public:
    static constexpr qint64 kDefaultMaxBytes = 1024 * 1024;
    static constexpr int kDefaultGenerations = 5;
    static constexpr int kLockWaitMs = 1000;

    explicit FileJournalWriter(QString path, qint64 maxBytes = kDefaultMaxBytes,
                               int generations = kDefaultGenerations);
    bool append(const QString& line) override;
    bool appendAll(const QStringList& lines) override;

    QString path() const { return m_path; }
    static QString generationPath(const QString& path, int n);

private:
    void rotate();

    QString m_path;
    qint64 m_maxBytes;
    int m_generations;
};

} // namespace lq::journal
