#pragma once

#include "dsp/common/LagrangeRead.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace twdsp
{
constexpr uint32_t coreLongRingSize = 16384;
constexpr uint32_t coreShortRingSize = 1024;
constexpr uint32_t coreLongRingMask = coreLongRingSize - 1;
constexpr uint32_t coreShortRingMask = coreShortRingSize - 1;
constexpr int32_t coreLongReachLimit = 8192;
constexpr int32_t coreShortReachLimit = 512;

/** Where and how a ring is read this sample: whole-sample offset and first-order allpass coefficient. */
struct AllpassTap
{
    int32_t offset = 0;
    float eta = 0.0f;

    /** Reading at (fractional) delay d: the whole offset lands 1.5 samples short of d and the
        allpass coefficient supplies the rest. */
    static AllpassTap forDelay (float d) noexcept
    {
        const float shifted = d - 1.49999f;
        const auto whole = std::floor (shifted);
        auto offset = (int32_t) shifted;
        offset = offset < 1 ? 0 : std::min (offset, coreLongReachLimit);
        return { offset, (2.0f - d + whole) / (d - whole) };
    }
};

/** A long ring read through first-order allpass interpolation. The three "before" values are the
    previous sample's smoothed delay, raw read and output. */
struct AllpassRing
{
    float* ring = nullptr;
    uint32_t mask = coreLongRingMask; // its size less one: a power of two above its longest delay
    float delayBefore = 0.0f;
    float readBefore = 0.0f;
    float outBefore = 0.0f;
    AllpassTap tap = AllpassTap::forDelay (0.0f); // of delayBefore: reused while the delay stands still

    void clearState() noexcept
    {
        delayBefore = readBefore = outBefore = 0.0f;
        tap = AllpassTap::forDelay (0.0f);
    }

    void write (uint32_t writeIndex, float value) const noexcept { ring[writeIndex & mask] = value; }

    /** The delay one step after delayBefore on its glide toward target (straight onto it when first is 1). */
    static float glide (float delayBefore, float target, float smoothing, float first) noexcept
    {
        return (first * target + delayBefore) * smoothing + target * (1.0f - smoothing);
    }

    /** Moves the delay toward its target (straight onto it on the first sample after a reset). */
    AllpassTap smoothTap (float target, float smoothing, float first) noexcept
    {
        const float d = glide (delayBefore, target, smoothing, first);
        if (d != delayBefore)
        {
            delayBefore = d;
            tap = AllpassTap::forDelay (d);
        }
        return tap;
    }

    float read (uint32_t writeIndex, AllpassTap at) noexcept
    {
        const float r = ring[(writeIndex - (uint32_t) at.offset) & mask];
        const float y = readBefore + at.eta * (r - outBefore);
        readBefore = r;
        outBefore = y;
        return y;
    }
};

/** Fourth-order Lagrange weights for a read at delay e + 5 (e >= 0): five nodes around the point,
    in the core's form (the factors from the point's offset, rounded reciprocals of the
    denominators), worked out once and applied to every ring read at that delay. */
struct LagrangeTap
{
    int32_t firstNode = 0;
    lagrange::Five<float> weights {};

    static LagrangeTap forModulation (float e) noexcept
    {
        const auto g = (int32_t) (e + 3.500005f); // e >= 0, so truncation is the floor
        return { g, weightsFromBase (e - (float) g) };
    }

    /** LagrangeTap::forModulation of four delays at once, with the same arithmetic. */
    static void forModulation (const float (&e)[4], LagrangeTap (&taps)[4]) noexcept
    {
        const auto x = lanes::load<lanes::Float4> (e);
        const auto g = lanes::truncate (x + 3.500005f);
        auto w = weightsFromBase (x - lanes::toFloat (g));
        lanes::transpose (w[0], w[1], w[2], w[3]);
        for (size_t k = 0; k < 4; ++k)
        {
            taps[k].firstNode = g[k];
            lanes::store (taps[k].weights.data(), w[k]);
            taps[k].weights[4] = w[4][k];
        }
    }

    template <uint32_t mask, int32_t reachLimit>
    float read (const float* ring, uint32_t writeIndex) const noexcept
    {
        // Mostly all five nodes lie within reach and don't wrap: no clamps and no masks.
        if (firstNode >= 1 && firstNode <= reachLimit - 4)
        {
            const auto newest = (writeIndex - (uint32_t) firstNode) & mask;
            if (newest >= 4)
            {
                const float* node = ring + newest;
                return lagrange::sumFromZero (weights, { node[0], node[-1], node[-2], node[-3], node[-4] });
            }
        }

        lagrange::Five<float> nodes;
        for (int j = 0; j < 5; ++j)
        {
            auto node = firstNode + j;
            node = node < 1 ? 0 : std::min (node, reachLimit);
            nodes[(size_t) j] = ring[(writeIndex - (uint32_t) node) & mask];
        }
        return lagrange::sumFromZero (weights, nodes);
    }

    float readLong (const float* ring, uint32_t writeIndex) const noexcept
    {
        return read<coreLongRingMask, coreLongReachLimit> (ring, writeIndex);
    }

    float readShort (const float* ring, uint32_t writeIndex) const noexcept
    {
        return read<coreShortRingMask, coreShortReachLimit> (ring, writeIndex);
    }

private:
    template <typename T>
    static lagrange::Five<T> weightsFromBase (const T& base) noexcept
    {
        return lagrange::signedWeights<lagrange::Order::descending, lagrange::Scale::roundedReciprocal> (lagrange::factorsFromBase (base));
    }
};
} // namespace twdsp
