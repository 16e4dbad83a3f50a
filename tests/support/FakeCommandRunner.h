#pragma once

#include "system/core/CommandRunner.h"

#include <QList>

namespace lq::test {

// Records the commands instead of starting them.
class FakeCommandRunner final : public CommandRunner
{
public:
    struct Call
    {
        QString program;
        QStringList args;
    };
    QList<Call> calls;
    bool result = true; // what startDetached() answers

    bool startDetached(const QString& program, const QStringList& args) override
    {
        calls.append({program, args});
        return result;
    }
};

} // namespace lq::test
