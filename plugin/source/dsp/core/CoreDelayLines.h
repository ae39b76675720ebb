#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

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

/** Fourth-order Lagrange weights for a read at delay e + 5 (e >= 0): five nodes around the point. */
struct LagrangeTap
{
    int32_t firstNode = 0;
    float weights[5] {};

    static LagrangeTap forModulation (float e) noexcept
    {
        LagrangeTap tap;
        const auto g = (int32_t) (e + 3.500005f); // e >= 0, so truncation is the floor
        const float base = e - (float) g;
        const float u1 = 1.0f + base, u2 = 2.0f + base, u3 = 3.0f + base, u4 = 4.0f + base, u5 = 5.0f + base;
        tap.firstNode = g;
        tap.weights[0] = u4 * u3 * u2 * u1 * (1.0f / 24.0f);
        tap.weights[1] = -u5 * u3 * u2 * u1 * (1.0f / 6.0f);
        tap.weights[2] = u5 * u4 * u2 * u1 * 0.25f;
        tap.weights[3] = -u5 * u4 * u3 * u1 * (1.0f / 6.0f);
        tap.weights[4] = u5 * u4 * u3 * u2 * (1.0f / 24.0f);
        return tap;
    }

    /** LagrangeTap::forModulation of four delays at once in SSE2, with the same arithmetic. */
    static void forModulation (const float (&e)[4], LagrangeTap (&taps)[4]) noexcept
    {
        const __m128 x = _mm_loadu_ps (e);
        const __m128i g = _mm_cvttps_epi32 (_mm_add_ps (x, _mm_set1_ps (3.500005f)));
        const __m128 base = _mm_sub_ps (x, _mm_cvtepi32_ps (g));
        const __m128 u1 = _mm_add_ps (_mm_set1_ps (1.0f), base), u2 = _mm_add_ps (_mm_set1_ps (2.0f), base);
        const __m128 u3 = _mm_add_ps (_mm_set1_ps (3.0f), base), u4 = _mm_add_ps (_mm_set1_ps (4.0f), base);
        const __m128 u5 = _mm_add_ps (_mm_set1_ps (5.0f), base);
        const __m128 minusU5 = _mm_xor_ps (u5, _mm_set1_ps (-0.0f));
        auto product = [] (__m128 a, __m128 b, __m128 c, __m128 d, float scale) {
            return _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (a, b), c), d), _mm_set1_ps (scale));
        };
        __m128 w0 = product (u4, u3, u2, u1, 1.0f / 24.0f);
        __m128 w1 = product (minusU5, u3, u2, u1, 1.0f / 6.0f);
        __m128 w2 = product (u5, u4, u2, u1, 0.25f);
        __m128 w3 = product (minusU5, u4, u3, u1, 1.0f / 6.0f);
        const __m128 w4 = product (u5, u4, u3, u2, 1.0f / 24.0f);

        _MM_TRANSPOSE4_PS (w0, w1, w2, w3);
        alignas (16) int32_t firstNodes[4];
        alignas (16) float lastWeights[4];
        _mm_store_si128 ((__m128i*) firstNodes, g);
        _mm_store_ps (lastWeights, w4);
        const __m128 firstWeights[4] { w0, w1, w2, w3 };
        for (int k = 0; k < 4; ++k)
        {
            taps[k].firstNode = firstNodes[k];
            _mm_storeu_ps (taps[k].weights, firstWeights[k]);
            taps[k].weights[4] = lastWeights[k];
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
                float sum = 0.0f;
                sum += weights[0] * node[0];
                sum += weights[1] * node[-1];
                sum += weights[2] * node[-2];
                sum += weights[3] * node[-3];
                sum += weights[4] * node[-4];
                return sum;
            }
        }

        float sum = 0.0f;
        for (int j = 0; j < 5; ++j)
        {
            auto node = firstNode + j;
            node = node < 1 ? 0 : std::min (node, reachLimit);
            sum += weights[j] * ring[(writeIndex - (uint32_t) node) & mask];
        }
        return sum;
    }

    float readLong (const float* ring, uint32_t writeIndex) const noexcept
    {
        return read<coreLongRingMask, coreLongReachLimit> (ring, writeIndex);
    }

    float readShort (const float* ring, uint32_t writeIndex) const noexcept
    {
        return read<coreShortRingMask, coreShortReachLimit> (ring, writeIndex);
    }
};
} // namespace twdsp
