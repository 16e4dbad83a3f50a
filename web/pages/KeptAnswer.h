#pragma once

#include <QElapsedTimer>

#include <mutex>
#include <optional>

namespace lq::web {

// One answer of a slow source shared by the requests that come together: kept `freshMs` for
// the question it answers; requests that come while it is being read wait for that reading and
// share it. The sound server's and the Snapcast servers' readings of the console's pages.
template<typename Question, typename Answer>
class KeptAnswer
{
public:
    explicit KeptAnswer(qint64 freshMs) : m_freshMs(freshMs) {}

    // The kept answer when it is fresh and answers `question`, else read(question) once.
    template<typename Read>
    Answer get(const Question& question, Read&& read)
    {
        if (auto answer = fresh(question))
            return *answer;
        std::lock_guard reading(m_reading);
        // Whoever held the reading before us may have just answered the same question.
        if (auto answer = fresh(question))
            return *answer;
        Answer answer = read(question);
        std::lock_guard lock(m_mutex);
        m_question = question;
        m_answer = answer;
        m_age.start();
        return answer;
    }
    // The last answer to `question` however old, if there is one; `fresh` says whether it is.
    std::optional<Answer> keptFor(const Question& question, bool* fresh) const
    {
        std::lock_guard lock(m_mutex);
        if (!m_age.isValid() || !(m_question == question))
            return std::nullopt;
        *fresh = m_age.elapsed() < m_freshMs;
        return m_answer;
    }
    // The last answer however old, if there is one.
    std::optional<Answer> last() const
    {
        std::lock_guard lock(m_mutex);
        return m_age.isValid() ? std::optional<Answer>(m_answer) : std::nullopt;
    }

private:
    std::optional<Answer> fresh(const Question& question) const
    {
        std::lock_guard lock(m_mutex);
        if (m_age.isValid() && m_age.elapsed() < m_freshMs && m_question == question)
            return m_answer;
        return std::nullopt;
    }

    const qint64 m_freshMs;
    std::mutex m_reading;       // held across a reading of the source: one at a time
    mutable std::mutex m_mutex; // the kept answer
    QElapsedTimer m_age;        // invalid until the first answer
    Question m_question{};
    Answer m_answer{};
};

} // namespace lq::web
