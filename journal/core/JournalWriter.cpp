#include "journal/core/JournalWriter.h"

#include <QFile>
#include <QFileInfo>

namespace lq::journal {

FileJournalWriter::FileJournalWriter(QString path, qint64 maxBytes, int generations)
    : m_path(std::move(path)), m_maxBytes(maxBytes), m_generations(qMax(1, generations))
{
}

QString FileJournalWriter::generationPath(const QString& path, int n)
{
    return n == 0 ? path : path + u'.' + QString::number(n);
}

void FileJournalWriter::rotate()
{
    QFile::remove(generationPath(m_path, m_generations - 1));
    for (int n = m_generations - 2; n >= 0; --n) {
        const QString from = generationPath(m_path, n);
        if (QFileInfo::exists(from))
            QFile::rename(from, generationPath(m_path, n + 1));
    }
}

bool FileJournalWriter::append(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    const qint64 size = QFileInfo(m_path).size();
    // A file that holds anything is rotated before it would pass the bound; one line longer
    // than the bound still goes into a fresh file of its own.
    if (size > 0 && size + bytes.size() > m_maxBytes)
        rotate();
    // Opened and closed for each line: nothing stays open that a rotation, a removed folder or
    // a full disk could leave in a bad state, and each line is complete on disk once written.
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace lq::journal
