/*
 * Scales the core's size and diffusion down as the decay shortens below the threshold; each maps
 * decay onto a 0 to 1 ramp, passes it through smoothstep and blends between its floor and the full
 * value, while disabled settings return the value unchanged.
 */
#include "dsp/core/ShortDecayShaping.h"

#include "dsp/common/Smoothstep.h"

#include <algorithm>

namespace twdsp
{
float shapeSizeForShortDecay (const ShortDecaySettings& settings, float decay, float size) noexcept
{
    if (! settings.enabled)
        return size;
    const float t = std::max (settings.thresholdSeconds, 0.1f);
    // The clamped argument is 0 at decay 0.75 t and 1 at t: with t = 3 s that is 2.25 s to 3 s.
    const float k = smoothstep (std::clamp ((decay - 0.75f * t) / (0.25f * t), 0.0f, 1.0f));
    // Where k is 0 the size is sizeFloor times size (0.35 by default), and where k is 1 it is the
    // full size.
    return std::clamp ((k * (1.0f - settings.sizeFloor) + settings.sizeFloor) * size, 0.5f, 5.0f);
}

float shapeDiffusionForShortDecay (const ShortDecaySettings& settings, float decay, float diffusion) noexcept
{
    if (! settings.enabled)
        return diffusion;
    const float t = std::max (settings.thresholdSeconds, 0.1f);
    // Here the argument runs from 0 at t / 3 to 1 at t, so 1 s to 3 s when t = 3 s.
    const float k = smoothstep (std::clamp ((decay - t / 3.0f) / (t - t / 3.0f), 0.0f, 1.0f));
    return std::clamp ((k * (1.0f - settings.diffusionFloor) + settings.diffusionFloor) * diffusion, 0.0f, 1.0f);
}
} // namespace twdsp
