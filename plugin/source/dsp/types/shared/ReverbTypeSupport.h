#pragma once

#include <bit>
#include <cmath>

namespace twdsp
{
/** A reverb type's control as a double, or the fallback when it is not finite, so that clamping
    always yields a number. */
inline double finiteControl (float value, double fallback) noexcept
{
    return std::isfinite (value) ? (double) value : fallback;
}

/** The smallest power of two that holds `samples`, for rings indexed with a mask. */
inline int ringSizeFor (int samples) noexcept
{
    return (int) std::bit_ceil ((unsigned) (samples > 1 ? samples : 1));
}
} // namespace twdsp
