/*
 * Turns measured tables of the core's behaviour into continuous functions of size and diffusion,
 * then uses them to correct decay and exit-angle requests. locate finds a value's segment on a
 * grid; logTableLookup interpolates geometrically and kneeLookup linearly. diffusionForHalfSecond
 * inverts the diffusion-decay table by bisection. exitAngleFor combines that result with the knee
 * tables, and calibratedCoreDecay remaps short decays against the decay floor.
 */
#include "dsp/core/CoreCalibration.h"

#include "dsp/common/Smoothstep.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace twdsp
{
namespace
{
    constexpr std::array<float, 5> sizeGrid5 { 0.5f, 1.0f, 2.0f, 3.5f, 5.0f };
    constexpr std::array<float, 6> sizeGrid6 { 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    constexpr std::array<float, 4> diffusionGrid4 { 0.0f, 0.5f, 0.73f, 1.0f };

    /** Rows: diffusion 0, 0.5, 1. */
    constexpr float diffusionDecayTable[3][5] { { 0.061f, 0.119f, 0.251f, 0.476f, 0.685f },
                                                { 0.157f, 0.311f, 0.661f, 1.277f, 1.884f },
                                                { 0.438f, 1.044f, 2.39f, 4.599f, 6.369f } };
    /** Rows: diffusion 0, 0.25, 0.5, 0.75, 1. */
    constexpr float decayFloorTable[5][5] { { 0.305f, 0.305f, 0.348f, 0.417f, 0.536f },
                                            { 0.306f, 0.306f, 0.349f, 0.409f, 0.497f },
                                            { 0.303f, 0.303f, 0.343f, 0.396f, 0.347f },
                                            { 0.3f, 0.3f, 0.331f, 0.362f, 0.1f },
                                            { 0.296f, 0.296f, 0.309f, 0.305f, 0.1f } };
    /** Rows: diffusionGrid4; columns: sizeGrid6. */
    constexpr float kneeA[4][6] { { 0.02f, 0.05f, 0.1f, 0.16f, 0.23f, 0.27f },
                                  { 0.13f, 0.29f, 0.68f, 1.06f, 1.47f, 1.89f },
                                  { 0.22f, 0.51f, 1.17f, 1.84f, 2.57f, 3.27f },
                                  { 0.48f, 1.09f, 2.48f, 3.95f, 5.5f, 6.95f } };
    constexpr float kneeB[4][6] { { 12.44f, 9.56f, 9.63f, 9.86f, 10.34f, 10.09f },
                                  { 12.5f, 9.64f, 9.68f, 9.98f, 10.37f, 10.24f },
                                  { 12.82f, 9.88f, 9.8f, 10.05f, 10.48f, 10.45f },
                                  { 14.03f, 10.54f, 10.17f, 10.6f, 11.28f, 11.73f } };

    struct GridPosition
    {
        int index;
        float fraction;
    };

    template <size_t N>
    GridPosition locate (const std::array<float, N>& grid, float value) noexcept
    {
        value = std::clamp (value, grid.front(), grid.back());
        int i = 0;
        // The loop stops at N - 2, so index + 1 is always a valid grid point. Example on
        // sizeGrid5: 2.75 lands at index 2 with fraction (2.75 - 2) / 1.5 = 0.5; 1.0 gives index 0
        // with fraction 1; anything above 5 clamps to index 3 with fraction 1.
        while (i < (int) N - 2 && value > grid[(size_t) i + 1])
            ++i;
        return { i, (value - grid[(size_t) i]) / (grid[(size_t) i + 1] - grid[(size_t) i]) };
    }

    float lerp (float a, float b, float t) noexcept { return a + (b - a) * t; }

    /** Log-domain interpolation over sizeGrid5 and evenly spaced diffusion rows. */
    template <int Rows>
    float logTableLookup (const float (&table)[Rows][5], float size, float diffusion) noexcept
    {
        const auto s = locate (sizeGrid5, size);
        // Rows sit at even diffusion steps. With three rows, diffusion 0.75 gives x 1.5, r 1 and
        // fd 0.5, while diffusion 1 gives r 1 and fd 1, so r + 1 stays inside the table.
        const float x = std::clamp (diffusion, 0.0f, 1.0f) * (float) (Rows - 1);
        const int r = std::min ((int) x, Rows - 2);
        const float fd = x - (float) r;
        auto rowValue = [&] (int row) {
            return lerp (std::log (table[row][s.index]), std::log (table[row][s.index + 1]), s.fraction);
        };
        // Interpolating logs and then exponentiating gives a geometric blend, so every table entry
        // must be positive.
        return std::exp (lerp (rowValue (r), rowValue (r + 1), fd));
    }

    template <typename Corner>
    float kneeLookup (float size, float diffusion, Corner corner) noexcept
    {
        const auto s = locate (sizeGrid6, size);
        const auto d = locate (diffusionGrid4, diffusion);
        auto row = [&] (int j) { return lerp (corner (j, s.index), corner (j, s.index + 1), s.fraction); };
        return lerp (row (d.index), row (d.index + 1), d.fraction);
    }

    float kneeTableA (float size, float diffusion) noexcept
    {
        return kneeLookup (size, diffusion, [] (int d, int s) { return kneeA[d][s]; });
    }
} // namespace

float diffusionDecayTime (float size, float diffusion) noexcept
{
    return logTableLookup (diffusionDecayTable, size, diffusion);
}

float coreDecayFloor (float size, float diffusion) noexcept
{
    return logTableLookup (decayFloorTable, size, diffusion);
}

float diffusionForHalfSecond (float size, float maxDiffusion) noexcept
{
    // Decay time rises with diffusion, so if diffusion 0 already rings half a second, no diffusion
    // rings shorter.
    if (diffusionDecayTime (size, 0.0f) >= 0.5f)
        return 0.0f;
    float lo = 0.0f, hi = maxDiffusion;
    // Bisection relies on decay time rising with diffusion, as it does down every column of
    // diffusionDecayTable. The 24 halvings narrow the interval to maxDiffusion / 2^24. If even
    // maxDiffusion rings under half a second, the result approaches maxDiffusion.
    for (int step = 0; step < 24; ++step)
    {
        const float mid = 0.5f * (lo + hi);
        if (diffusionDecayTime (size, mid) < 0.5f)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5f * (lo + hi);
}

float exitAngleKneeDivisor (float size, float diffusion) noexcept
{
    return kneeLookup (size, diffusion, [] (int d, int s) {
        const float a = kneeA[d][s], b = kneeB[d][s];
        return 0.125f * std::sqrt (std::max (b * b - a * a, 0.0f));
    });
}

float exitAngleFor (float decay, float size, float diffusion) noexcept
{
    if (diffusionDecayTime (size, diffusion) <= 0.5f)
        return diffusion;
    const float knee = 0.4582576f * kneeTableA (size, diffusion) / std::max (exitAngleKneeDivisor (size, diffusion), 0.5f);
    if (decay >= knee || knee <= 0.1f)
        return diffusion;
    const float low = diffusionForHalfSecond (size, diffusion);
    // e places the decay between 0.1 s and the knee on a log scale. Example: knee 0.4 and decay
    // 0.2 give e = log 2 / log 4 = 0.5, so the angle is low + (diffusion - low) smoothstep (0.5).
    const float e = std::clamp (std::log (std::max (decay, 0.1f) / 0.1f) / std::log (knee / 0.1f), 0.0f, 1.0f);
    return low + (diffusion - low) * smoothstep (e);
}

float calibratedCoreDecay (float decay, float size, float diffusion) noexcept
{
    const float f = coreDecayFloor (size, diffusion);
    if (f <= 0.1f || decay >= 2.0f * f)
        return decay;
    // The exponent runs from 0 at decay 0.1 (or less) to 1 at decay 2f, so the result runs from f
    // to 2f and meets the pass-through above. Example with f 0.3: decay 0.1 gives 0.3, decay 0.6
    // gives 0.6, and decay about 0.245 gives exponent 0.5 and a result of about 0.424.
    return f * std::pow (2.0f, std::log (std::max (decay, 0.1f) / 0.1f) / std::log (2.0f * f / 0.1f));
}
} // namespace twdsp
