/*
 * Counts the body bytes held over all connections under one mutex; each Share gives its bytes back
 * when it is released, assigned over or destroyed.
 */
#include "web/server/BodyBudget.h"

namespace lq::web {

BodyBudget::Share& BodyBudget::Share::operator=(Share&& other) noexcept
{
    if (this != &other) {
        release();
        m_budget = other.m_budget;
        m_bytes = other.m_bytes;
        // The moved-from share no longer points at the budget, so its destructor gives nothing
        // back a second time.
        other.m_budget = nullptr;
    }
    return *this;
}

void BodyBudget::Share::release()
{
    if (m_budget)
        m_budget->give(m_bytes);
    m_budget = nullptr;
}

BodyBudget::Share BodyBudget::take(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    if (bytes < 0 || bytes > m_total - m_used)
        return {};
    m_used += bytes;
    return Share(this, bytes);
}

qint64 BodyBudget::inUse() const
{
    std::lock_guard lock(m_mutex);
    return m_used;
}

void BodyBudget::give(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_used -= bytes;
}

} // namespace lq::web
