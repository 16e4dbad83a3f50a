#pragma once

#include "health/core/ClockSources.h"
#include "health/core/SoundHealth.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace lq::test {

// Clock sources that answer what the test set (read from the health checks' worker thread).
class FakeKernelClockSource final : public health::KernelClockSource
{
public:
    std::optional<health::KernelClock> read() override
    {
        std::lock_guard lock(m_mutex);
        ++reads;
        return m_answer;
    }
    void set(std::optional<health::KernelClock> answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = answer;
    }
    std::atomic<int> reads{0};

private:
    std::mutex m_mutex;
    std::optional<health::KernelClock> m_answer;
};

class FakeNtpSyncSource final : public health::NtpSyncSource
{
public:
    std::optional<bool> ntpSynchronized() override { return answer.load() < 0 ? std::nullopt : std::optional<bool>(answer.load() == 1); }
    std::atomic<int> answer{-1}; // -1 no answer, 0 unsynchronised, 1 synchronised
};

// A sound server the test describes; `fireChange()` sends the server's change event.
class FakeSoundSource final : public health::SoundSource
{
public:
    health::SoundState read() override
    {
        std::lock_guard lock(m_mutex);
        ++reads;
        return m_state;
    }
    void watch(std::function<void()> changed) override
    {
        std::lock_guard lock(m_mutex);
        m_changed = std::move(changed);
    }
    void set(const health::SoundState& state)
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
    }
    void fireChange()
    {
        std::function<void()> f;
        {
            std::lock_guard lock(m_mutex);
            f = m_changed;
        }
        if (f)
            f();
    }
    std::atomic<int> reads{0};

private:
    std::mutex m_mutex;
    health::SoundState m_state;
    std::function<void()> m_changed;
};

// One sink in a line: "NAME" at `volume` %, muted or not.
inline health::SoundState soundWith(const QString& defaultSink, QList<health::SinkInfo> sinks)
{
    health::SoundState s;
    s.server = true;
    s.defaultSink = defaultSink;
    s.sinks = std::move(sinks);
    return s;
}

} // namespace lq::test
