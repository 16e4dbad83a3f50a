#include "storage/ini/Codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace lq::codec {

// The converters are stateless, so one per thread serves every call; opening an ICU converter
// per value would dominate the cost of reading a large library.
QByteArray toLocal8(const QString& text)
{
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    if (text.isEmpty())
        return {};
    // Code page 936 is ASCII below 0x80: most names and all enciphered values need no converter.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() < 0x80; }))
        return text.toLatin1();
    return encoder.encode(text);
}

QString fromLocal8(const QByteArray& bytes)
{
    thread_local QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    if (bytes.isEmpty())
        return {};
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char ch) { return uchar(ch) < 0x80; }))
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

} // namespace lq::codec
