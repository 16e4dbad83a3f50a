/*
 * Collects refused keys by file and then by section, each kept once in the order first added, so
 * text() can state them all in one message.
 */
#include "storage/ini/RefusedWrites.h"

#include <QFileInfo>

#include <algorithm>

namespace lq::ini {

void RefusedWrites::add(const QString& file, const QString& section, const QStringList& keys, const QString& reason)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    // Files match by absolute path, so a relative and a full spelling of one file make a single
    // paragraph.
    auto f = std::find_if(m_files.begin(), m_files.end(), [&](const File& x) { return x.path == path; });
    if (f == m_files.end()) {
        m_files.append({path, {}, {}});
        f = m_files.end() - 1;
    }
    // An empty reason adds nothing, and a repeated reason is listed once.
    if (!reason.isEmpty() && !f->reasons.contains(reason))
        f->reasons.append(reason);
    // Section names match without regard to case, as in the file.
    auto s = std::find_if(f->sections.begin(), f->sections.end(),
                          [&](const Section& x) { return x.name.compare(section, Qt::CaseInsensitive) == 0; });
    if (s == f->sections.end()) {
        f->sections.append({section, {}});
        s = f->sections.end() - 1;
    }
    // The first spelling of a key is kept; a later spelling differing only in case is dropped.
    for (const QString& key : keys) {
        if (!s->keys.contains(key, Qt::CaseInsensitive))
            s->keys.append(key);
    }
}

QString RefusedWrites::text() const
{
    QStringList paragraphs;
    for (const File& f : m_files) {
        QString text = QStringLiteral("Unable to write to %1").arg(f.path);
        if (!f.reasons.isEmpty())
            text += QStringLiteral(": ") + f.reasons.join(QStringLiteral("; "));
        QStringList sections;
        for (const Section& s : f.sections) {
            // A section that got no keys stays out of the "Not stored" line, and a file with none
            // gets only its first line.
            if (!s.keys.isEmpty())
                sections << QStringLiteral("[%1] %2").arg(s.name, s.keys.join(QStringLiteral(", ")));
        }
        if (!sections.isEmpty())
            text += QStringLiteral("\nNot stored: ") + sections.join(QStringLiteral("; "));
        paragraphs << text;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace lq::ini
