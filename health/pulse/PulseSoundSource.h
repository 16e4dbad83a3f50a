#pragma once

#include "health/core/SoundHealth.h"

#include <memory>
#include <mutex>

namespace lq::health {

// The sound server through libpulse (PulseAudio, or PipeWire's pulse server): only reads,
// never sets a volume or a mute. Never starts a server of its own.
class PulseSoundSource final : public SoundSource
{
public:
    explicit PulseSoundSource(int timeoutMs = 1500);
    ~PulseSoundSource() override;

    SoundState read() override;
    // Subscribes to the server's sink and server events on a libpulse thread of its own;
    // lost connections are tried again at the next read().
    void watch(std::function<void()> changed) override;

private:
    struct Watcher;
    void ensureWatching();

    int m_timeoutMs;
    std::mutex m_mutex;
    std::function<void()> m_changed;
    std::unique_ptr<Watcher> m_watcher;
};

} // namespace lq::health
