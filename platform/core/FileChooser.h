#pragma once

#include <QString>
#include <QStringList>

namespace lq {

// The platform's file-open dialog and folder chooser.
class FileChooser
{
public:
    virtual ~FileChooser() = default;
    // Several files may be chosen; an empty list means cancelled. `filter` is in Qt's
    // "name (*.a *.b)" form.
    virtual QStringList openFiles(const QString& filter) = 0;
    // An empty text means cancelled.
    virtual QString chooseFolder(const QString& title) = 0;
};

} // namespace lq
