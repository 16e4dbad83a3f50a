#pragma once

#include "journal/core/RingRecorder.h"
#include "system/core/CommandRunner.h"

namespace lq::journal {

// Passes each command on and records whether it started: the power-off command's outcome is
// known only to the runner.
class RecordingCommandRunner final : public CommandRunner
{
public:
    RecordingCommandRunner(CommandRunner& inner, RingRecorder& recorder)
        : m_inner(inner), m_recorder(recorder)
    {
    }
    bool startDetached(const QString& program, const QStringList& args) override
    {
        const bool started = m_inner.startDetached(program, args);
        m_recorder.shutdownCommandRun(program, args, started);
        return started;
    }

private:
    CommandRunner& m_inner;
    RingRecorder& m_recorder;
};

} // namespace lq::journal
