#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lq::ini {

// Writes refused while settings were loaded. A loader shows what the file says (read with its
// defaults) and writes it back where keys are missing; when the file refuses that, the state
// stays as read and the keys are noted here, so the caller tells the user once for the whole
// load instead of once per box.
class RefusedWrites
{
public:
    // `keys` of `section` could not be stored in `file`, for `reason` (the store's words).
    void add(const QString& file, const QString& section, const QStringList& keys, const QString& reason);
    bool isEmpty() const { return m_files.isEmpty(); }
    void clear() { m_files.clear(); }

    // One paragraph per file: "Unable to write to <full path>: <reasons>", then the line
    // "Not stored: [section] key, key; [section] key".
    QString text() const;

private:
    struct Section
    {
        QString name;
        QStringList keys;
    };
    struct File
    {
        QString path;
        QStringList reasons;
        QList<Section> sections;
    };
    QList<File> m_files;
};

} // namespace lq::ini
