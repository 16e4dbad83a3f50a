#pragma once

#include <QtGlobal>

#include <mutex>

namespace lq::web {

// The bytes of request bodies the console holds in memory at once, over all connections. An
// upload is read whole before its handler runs; a few of them at once must not grow the
// process without bound, so a body is read only once its share could be set aside.
class BodyBudget
{
public:
    explicit BodyBudget(qint64 total) : m_total(total) {}

    // The share of one body, given back when it goes.
    class Share
    {
    public:
        Share() = default;
        Share(BodyBudget* budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {}
        Share(Share&& other) noexcept : m_budget(other.m_budget), m_bytes(other.m_bytes) { other.m_budget = nullptr; }
        Share& operator=(Share&& other) noexcept;
        ~Share() { release(); }
        bool held() const { return m_budget != nullptr; }
        void release();

    private:
        BodyBudget* m_budget = nullptr;
        qint64 m_bytes = 0;
    };

    // Sets `bytes` aside; an empty share when that would pass the total.
    Share take(qint64 bytes);
    qint64 inUse() const;

private:
    void give(qint64 bytes);

    const qint64 m_total;
    mutable std::mutex m_mutex;
    qint64 m_used = 0;
};

} // namespace lq::web
