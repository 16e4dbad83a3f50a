#include "library/core/LibraryFile.h"

#include "platform/core/Error.h"
#include "storage/Codec.h"
#include "storage/EncryptedStore.h"
#include "storage/IniStore.h"

namespace lq {

namespace {

const QString kMusicSection = QStringLiteral("Music");

} // namespace

QList<LibraryEntry> readLibraryEntries(const ProgramFolder& folder, QHash<QString, QString>* known)
{
    // The listing carries each key's stored text already (the first occurrence's, as a read by
    // key gives it), so deciphering it here yields exactly what readEncryptedString would,
    // without looking every key up again.
    const NameValueList stored = ini::readSectionValues(folder.timeMusicList(), kMusicSection);
    QList<LibraryEntry> entries;
    entries.reserve(stored.count());
    const ValueCipher cipher;
    QHash<QString, QString> seen;
    for (int i = 0; i < stored.count(); ++i) {
        const QString text = stored.valueAt(i);
        QString path;
        if (text.isEmpty()) {
            // Empty stored text reads as an empty path.
        } else if (!known) {
            path = cipher.decipherText(text);
        } else {
            const auto hit = known->constFind(text);
            path = hit != known->cend() ? *hit : cipher.decipherText(text);
            seen.insert(text, path);
        }
        entries.append({stored.nameAt(i), path});
    }
    if (known)
        *known = std::move(seen);
    return entries;
}

qint64 nextLibraryNumber(const ProgramFolder& folder)
{
    const QString file = folder.timeMusicList();
    const QStringList keys = ini::readSection(file, kMusicSection);
    qint64 top = 0;
    for (const QString& key : keys) {
        bool ok = false;
        const int n = key.toInt(&ok, 10);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(key));
        top = std::max<qint64>(top, n);
    }
    // Writing a number that is still a key would overwrite an existing entry (possible with
    // files edited by hand), so step past every number that is taken.
    qint64 next = top + 1;
    while (libraryNumberTaken(folder, next))
        ++next;
    return next;
}

bool libraryNumberTaken(const ProgramFolder& folder, qint64 number)
{
    // A default no stored value can hold tells a missing key from an empty value.
    static const QString kAbsent = QStringLiteral("\x01<absent>");
    return ini::readString(folder.timeMusicList(), kMusicSection, QString::number(number), kAbsent) !=
           kAbsent;
}

} // namespace lq
