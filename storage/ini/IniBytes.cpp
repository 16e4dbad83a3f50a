#include "storage/ini/IniBytes.h"

#include <algorithm>

namespace lq::ini {

using detail::charLength;

QByteArray foldName(const QByteArray& name)
{
    // Most names (times of day, numbers) have no capital letter: share them instead of copying.
    if (std::none_of(name.cbegin(), name.cend(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
        return name;
    QByteArray out = name;
    char* p = out.data();
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype len = charLength(p, i, n);
        if (len == 1 && p[i] >= 'A' && p[i] <= 'Z')
            p[i] = char(p[i] - 'A' + 'a');
        i += len;
    }
    return out;
}

QByteArray cutToBytes(const QByteArray& bytes, qsizetype maxBytes)
{
    if (bytes.size() <= maxBytes)
        return bytes;
    // Never end inside a multi-byte character: a half character would read back as garbage.
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype len = charLength(p, i, n);
        if (i + len > maxBytes)
            break;
        i += len;
    }
    return bytes.left(i);
}

} // namespace lq::ini
