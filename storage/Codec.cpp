#include "storage/Codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace lq::codec {

// The converters are stateless, so one per thread serves every call; opening an ICU converter
// per value would dominate the cost of reading a large library.
QByteArray toLocal8(const QString& text)
{
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    if (text.isEmpty())
        return {};
    return encoder.encode(text);
}

QString fromLocal8(const QByteArray& bytes)
{
    thread_local QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    if (bytes.isEmpty())
        return {};
    return decoder.decode(bytes);
}

} // namespace lq::codec
