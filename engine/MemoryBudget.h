// The bytes that work in flight may hold at once: what is taken, what is left, the most ever taken.
#pragma once

#include <cstdint>

// Bookkeeping only, no lock: its owner guards it. A piece of work is admitted while the bytes it
// needs fit beside what is taken; one that comes when nothing is taken is always admitted, so a
// single piece larger than the whole budget still runs, alone.
class MemoryBudget {
public:
    explicit MemoryBudget(std::int64_t limit) : m_limit(limit) {}

    // A limit of 0 or below admits everything.
    bool admits(std::int64_t bytes) const;
    void take(std::int64_t bytes);
    void giveBack(std::int64_t bytes);

    std::int64_t limit() const { return m_limit; }
    std::int64_t taken() const { return m_taken; }
    std::int64_t peak() const { return m_peak; }

private:
    std::int64_t m_limit;
    std::int64_t m_taken = 0;
    std::int64_t m_peak = 0;
};
