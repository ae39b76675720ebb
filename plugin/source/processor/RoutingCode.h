#pragma once

#include <algorithm>

namespace vellaris
{
/** The chain's routing in one int, shared between threads: the character position (0 before
    the reverb, 1 between shimmer and reverb, 2 after) in the low bits, bit 4 set when the
    shimmer runs before the reverb. */
namespace routing
{
    constexpr int shimmerFirstBit = 16;
    constexpr int defaultCode = 2 | shimmerFirstBit;

    constexpr int encode (int characterPosition, bool shimmerBeforeReverb) noexcept
    {
        return std::clamp (characterPosition, 0, 2) | (shimmerBeforeReverb ? shimmerFirstBit : 0);
    }

    constexpr bool shimmerBeforeReverbOf (int code) noexcept { return (code & shimmerFirstBit) != 0; }
    constexpr int characterPositionOf (int code) noexcept { return std::min (code & 15, 2); }
} // namespace routing
} // namespace vellaris
