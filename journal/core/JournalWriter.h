#pragma once

#include <QString>

namespace lq::journal {

// Where journal lines go. Called from the journal's own thread, one line at a time.
class JournalWriter
{
public:
    virtual ~JournalWriter() = default;
    // Appends one line (without its line break); false when it did not reach the file.
    virtual bool append(const QString& line) = 0;
};

// An append-only UTF-8 text file, one line a record. When a line would take the file past
// `maxBytes`, the file becomes "<path>.1", "<path>.1" becomes "<path>.2" and so on; the
// generation past `generations - 1` is dropped, so the journal never holds more than about
// maxBytes × generations on disk.
class FileJournalWriter final : public JournalWriter
{
public:
    static constexpr qint64 kDefaultMaxBytes = 1024 * 1024;
    static constexpr int kDefaultGenerations = 5;

    explicit FileJournalWriter(QString path, qint64 maxBytes = kDefaultMaxBytes,
                               int generations = kDefaultGenerations);
    bool append(const QString& line) override;

    QString path() const { return m_path; }
    static QString generationPath(const QString& path, int n);

private:
    void rotate();

    QString m_path;
    qint64 m_maxBytes;
    int m_generations;
};

} // namespace lq::journal
