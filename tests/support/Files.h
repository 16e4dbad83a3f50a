#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace lq::test {

// The whole content of a file. A file that cannot be read gives a marker no real content of these
// tests has, so "missing" never compares equal to "empty".
inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Writes `bytes` as the whole content of `path`, making its folder first. True only when every
// byte was written, so callers can QVERIFY it and stop where the set-up failed.
[[nodiscard]] inline bool writeFileBytes(const QString& path, const QByteArray& bytes = QByteArray())
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size() && f.flush();
}

} // namespace lq::test
