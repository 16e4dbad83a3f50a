#include "cli/Command.h"

#include "storage/IniStore.h"

#include <QDir>

namespace lq::cli {

void fail(const QString& message)
{
    throw Failure{kFailure, message};
}

void usageError(const QString& message)
{
    throw Failure{kUsage, message};
}

// The store says why its last write failed (a full disk, the writers' lock, a value too long).
QString writeFailure(const QString& file)
{
    const QString why = ini::lastWriteError();
    const QString text = QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(file));
    return why.isEmpty() ? text : text + QStringLiteral(": ") + why;
}

QString Args::take(const QString& what)
{
    if (m_words.isEmpty())
        usageError(QStringLiteral("missing %1").arg(what));
    return m_words.takeFirst();
}

void Args::expectEnd() const
{
    if (!m_words.isEmpty())
        usageError(QStringLiteral("unexpected argument: %1").arg(m_words.first()));
}

QStringList Args::takeAll()
{
    return std::exchange(m_words, {});
}

QTime parseTimeArg(const QString& text)
{
    for (const char* format : {"H:mm:ss", "HH:mm:ss", "H:mm", "HH:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    usageError(QStringLiteral("not a time of day (H:mm:ss): %1").arg(text));
}

} // namespace lq::cli
