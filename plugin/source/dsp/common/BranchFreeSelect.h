#pragma once

#include <cstdint>
#include <cstring>

namespace twdsp
{
/** condition ? a : b through a mask rather than a jump, for choices that follow the signal (a
    follower's attack or release) and so defeat the branch predictor. */
inline double branchFreeSelect (bool condition, double a, double b) noexcept
{
    std::uint64_t bitsA, bitsB;
    std::memcpy (&bitsA, &a, sizeof (a));
    std::memcpy (&bitsB, &b, sizeof (b));
    const auto mask = (std::uint64_t) 0 - (std::uint64_t) condition;
    const auto bits = (bitsA & mask) | (bitsB & ~mask);
    double result;
    std::memcpy (&result, &bits, sizeof (result));
    return result;
}
} // namespace twdsp
