#pragma once

#include <QString>
#include <stdexcept>

namespace lq {

// An error that leaves a handler and reaches the general error report. Carries its message
// as QString so Chinese texts and paths survive unchanged.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The text of the general error report: the message with "." appended when it is not empty
// and its last character sorts after "." (so "…！" and "abc" get one, "a." and "1)" not).
QString errorReportText(const QString& message);

} // namespace lq
