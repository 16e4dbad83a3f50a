#pragma once

#include "health/core/SoundHealth.h"
#include "web/pages/KeptAnswer.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace lq::web {

// The sound server's state for the console's pages, read at most once in `freshMs` however
// many pages are asked for at once. Each read is a connection to the sound server the bells
// play through: fifty phones reloading the today page must not keep that server busy at a
// bell's second. Requests that come while a read is under way wait for it and share its answer.
class SharedSoundReading final : public health::SoundSource
{
public:
    static constexpr qint64 kFreshMs = 1000;

    explicit SharedSoundReading(std::unique_ptr<health::SoundSource> source, qint64 freshMs = kFreshMs)
        : m_source(std::move(source)), m_kept(freshMs)
    {
    }

    health::SoundState read() override;
    // The same, but around a bell (from kQuietBeforeMs ahead of `nextBell` to the end of its
    // second) the kept answer is given however old it is: a new client of the sound server
    // then is one more thing for it to do while it starts the bell's stream. Without a kept
    // answer it is read all the same.
    health::SoundState readAround(const std::optional<QDateTime>& nextBell, const QDateTime& now);
    static constexpr qint64 kQuietBeforeMs = 1500;
    static bool nearBell(const std::optional<QDateTime>& nextBell, const QDateTime& now);

private:
    const std::unique_ptr<health::SoundSource> m_source;
    // One question: the server's state.
    KeptAnswer<bool, health::SoundState> m_kept;
};

} // namespace lq::web
