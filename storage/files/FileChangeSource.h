#pragma once

#include <QObject>
#include <QString>

namespace lq::storage {

// Tells that another program changed one of the watched data files. The running program
// listens through this narrow interface only, so tests hand in a source they fire by hand.
class FileChangeSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // `path` changed (written, replaced, deleted or created) since it was last reported, and
    // not by this process's own store.
    void fileChanged(const QString& path);
};

} // namespace lq::storage
