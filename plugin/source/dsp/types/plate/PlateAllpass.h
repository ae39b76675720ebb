#pragma once

#include <cstddef>
#include <vector>

namespace twdsp
{
/** A Schroeder allpass on a power-of-two ring, written at a running index the owner passes in.
    The ring repeats its first four samples after its end, so that four consecutive samples can be
    read with one load wherever they lie.

    processBlock() runs four samples at a time with SSE2 when the allpass is at least four samples
    long; process() runs one sample and is the arithmetic it matches bit for bit. */
struct PlateAllpass
{
    static constexpr int guard = 4;

    std::vector<float> ring;
    int mask = 0, length = 2;

    /** Sizes the ring for `samples` of delay (at least 2) and clears it. */
    void prepare (int samples);
    void clear() noexcept;

    float process (float x, float gain, int index) noexcept
    {
        const auto d = ring[(std::size_t) ((index - length) & mask)];
        const auto v = x + gain * d;
        const auto p = index & mask;
        ring[(std::size_t) p] = v;
        if (p < guard)
            ring[(std::size_t) (mask + 1 + p)] = v;
        return d - gain * v;
    }

    /** Runs x[0 .. n - 1] in place, written at index .. index + n - 1. */
    void processBlock (float* x, int n, float gain, int index) noexcept;
};
} // namespace twdsp
