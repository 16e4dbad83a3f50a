#include "library/core/LibraryFile.h"

#include "platform/core/Error.h"
#include "storage/ini/Codec.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"

#include <limits>

namespace lq {

namespace {

const QString kMusicSection = QStringLiteral("Music");

} // namespace

QList<LibraryEntry> readLibraryEntries(const ProgramFolder& folder, DecipheredLibrary* known)
{
    // The listing carries each key's stored text already (the first occurrence's, as a read by
    // key gives it), so deciphering it here yields exactly what readEncryptedString would,
    // without looking every key up again.
    const NameValueList stored = ini::readSectionValues(folder.timeMusicList(), kMusicSection);
    QList<LibraryEntry> entries;
    entries.reserve(stored.count());
    const ValueCipher cipher;
    ValueCipher::Sequence sequence(cipher);
    QStringList paths;
    if (known)
        paths.reserve(stored.count());
    for (int i = 0; i < stored.count(); ++i) {
        QString path;
        if (known && i < known->lines.size() && known->lines.at(i) == stored.lineAt(i)) {
            path = known->paths.at(i);
        } else {
            const QString text = stored.valueAt(i);
            // Empty stored text reads as an empty path.
            if (!text.isEmpty())
                path = sequence.decipherText(text);
        }
        if (known)
            paths.append(path);
        entries.append({stored.nameAt(i), path});
    }
    if (known)
        *known = DecipheredLibrary{stored.lines(), std::move(paths)};
    return entries;
}

LibraryNumbers::LibraryNumbers(const ProgramFolder& folder)
{
    const QStringList keys = ini::readSection(folder.timeMusicList(), kMusicSection);
    m_taken.reserve(keys.size());
    for (const QString& key : keys) {
        bool ok = false;
        const int n = key.toInt(&ok, 10);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(key));
        m_taken.insert(n);
        m_top = std::max<qint64>(m_top, n);
    }
}

qint64 LibraryNumbers::take()
{
    constexpr qint64 kLargest = std::numeric_limits<int>::max();
    // Writing a number that is still a key would overwrite an existing entry (possible with
    // files edited by hand), so step past every number that is taken.
    qint64 next = m_top + 1;
    while (next <= kLargest && m_taken.contains(next))
        ++next;
    if (next > kLargest) {
        // A larger number would be unreadable to every later addition; the gaps below serve.
        next = 1;
        while (next <= kLargest && m_taken.contains(next))
            ++next;
        if (next > kLargest)
            throw Error(QStringLiteral("no library number is free"));
    }
    m_taken.insert(next);
    m_top = std::max(m_top, next);
    return next;
}

qint64 nextLibraryNumber(const ProgramFolder& folder)
{
    return LibraryNumbers(folder).take();
}

bool libraryNumberTaken(const ProgramFolder& folder, qint64 number)
{
    // A default no stored value can hold tells a missing key from an empty value.
    static const QString kAbsent = QStringLiteral("\x01<absent>");
    return ini::readString(folder.timeMusicList(), kMusicSection, QString::number(number), kAbsent) !=
           kAbsent;
}

} // namespace lq
