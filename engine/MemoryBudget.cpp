// The bytes that work in flight may hold at once: what is taken, what is left, the most ever taken.
#include "engine/MemoryBudget.h"

#include <algorithm>

bool MemoryBudget::admits(std::int64_t bytes) const
{
    // Compared with what is left: taken + bytes could overflow on an absurd estimate.
    return m_limit <= 0 || m_taken == 0 || std::max<std::int64_t>(bytes, 0) <= m_limit - m_taken;
}

void MemoryBudget::take(std::int64_t bytes)
{
    m_taken += std::max<std::int64_t>(bytes, 0);
    m_peak = std::max(m_peak, m_taken);
}

void MemoryBudget::giveBack(std::int64_t bytes)
{
    m_taken = std::max<std::int64_t>(m_taken - std::max<std::int64_t>(bytes, 0), 0);
}
