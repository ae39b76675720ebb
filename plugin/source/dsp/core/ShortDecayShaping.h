#pragma once

namespace twdsp
{
/** How the engine shrinks size and diffusion for decays of a few seconds and below. */
struct ShortDecaySettings
{
    bool enabled = true;
    float thresholdSeconds = 3.0f;
    float diffusionFloor = 0.6f;
    float sizeFloor = 0.35f;
};

float shapeSizeForShortDecay (const ShortDecaySettings& settings, float decay, float size) noexcept;
float shapeDiffusionForShortDecay (const ShortDecaySettings& settings, float decay, float diffusion) noexcept;
} // namespace twdsp
