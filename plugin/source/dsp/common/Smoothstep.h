#pragma once

namespace twdsp
{
/** The S-shaped fade curve t^2 (3 - 2t) used by every crossfade of the chain. */
constexpr double smoothstep (double t) noexcept
{
    return t * t * (3.0 - 2.0 * t);
}
} // namespace twdsp
