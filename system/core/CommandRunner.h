#pragma once

#include <QString>
#include <QStringList>

namespace lq {

// Starts a program with its arguments as a process of its own, without a shell, and does not
// wait for it. Domain code gets one of these, so no test can reach a real system command.
class CommandRunner
{
public:
    virtual ~CommandRunner() = default;
    // True when the process was started.
    virtual bool startDetached(const QString& program, const QStringList& args) = 0;
};

class ProcessCommandRunner final : public CommandRunner
{
public:
    bool startDetached(const QString& program, const QStringList& args) override;
};

} // namespace lq
