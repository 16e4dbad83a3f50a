#pragma once

#include <QByteArray>
#include <QString>

// Text in the data files is code page 936. Qt (through ICU) gives "GB18030", a superset of
// GBK that writes GBK bytes for every GBK character and loses no other.
namespace lq::codec {

QByteArray toLocal8(const QString& text);
QString fromLocal8(const QByteArray& bytes);

} // namespace lq::codec
