#include "platform/core/Error.h"

namespace lq {

QString errorReportText(const QString& message)
{
    if (message.isEmpty())
        return message;
    // Compared by code unit: every character above U+002E sorts after "." in code page 936
    // too, since GBK lead bytes are all above 0x80.
    if (message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

} // namespace lq
