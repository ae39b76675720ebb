#pragma once

#include <cstdint>

namespace twdsp
{
/** The engine's noise source: xorshift32 with shifts 13, 17 and 5. A zero state stays zero. */
struct Xorshift32
{
    std::uint32_t state = 1;

    std::uint32_t next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    /** 0 <= u < 1 */
    double uniform() noexcept { return (double) next() * (1.0 / 4294967296.0); }

    /** -1 <= v < 1 */
    double bipolar() noexcept { return 2.0 * uniform() - 1.0; }
};
} // namespace twdsp
