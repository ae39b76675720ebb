#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace twdsp
{
/** A reverb type's control as a double, or the fallback when it is not finite, so that clamping
    always yields a number. */
inline double finiteControl (float value, double fallback) noexcept
{
    return std::isfinite (value) ? (double) value : fallback;
}

/** The phase offsets, in radians, that spread the four modulation LFOs of a network's line
    `index` over the circle: the line's place among sixteen, then the fractional parts of the index
    times three irrational steps (1/phi squared, 1/phi and the plastic ratio's), so that no two
    lines share a phase. */
inline std::array<double, 4> linePhaseOffsets (int index) noexcept
{
    constexpr double pi = std::numbers::pi;
    double unused;
    return { 2.0 * pi * index / 16.0, 2.0 * pi * std::modf (0.381966011250105 * index, &unused),
             2.0 * pi * std::modf (0.618033988749895 * index, &unused),
             2.0 * pi * std::modf (0.754877666246693 * index, &unused) };
}

/** The smallest power of two that holds `samples`, for rings indexed with a mask. */
inline int ringSizeFor (int samples) noexcept
{
    return (int) std::bit_ceil ((unsigned) (samples > 1 ? samples : 1));
}
} // namespace twdsp
