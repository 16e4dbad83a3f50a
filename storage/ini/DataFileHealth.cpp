#include "storage/ini/DataFileHealth.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace lq::storage {

QString unreadableReason(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("文件不存在");
    if (!info.isFile())
        return QStringLiteral("不是普通文件");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法打开");
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("读取出错");
    if (bytes.isEmpty())
        return QString(); // an empty file is an empty schedule, written on purpose
    if (bytes.contains('\0'))
        return QStringLiteral("含有二进制数据");
    QStringDecoder decode("GB18030", QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError())
        return QStringLiteral("编码错误");
    // Any INI text that holds data has a section header at the start of some line.
    bool section = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.trimmed().startsWith(u'[')) {
            section = true;
            break;
        }
    }
    if (!section && !text.trimmed().isEmpty())
        return QStringLiteral("没有任何小节");
    return QString();
}

} // namespace lq::storage
