#pragma once

namespace twdsp
{
/** The S-shaped fade curve t^2 (3 - 2t) used by every crossfade of the chain. */
constexpr double smoothstep (double t) noexcept
{
    return t * t * (3.0 - 2.0 * t);
}

/** The same curve in single precision, for the core's float control maths. */
constexpr float smoothstep (float t) noexcept
{
    return t * t * (3.0f - 2.0f * t);
}
} // namespace twdsp
