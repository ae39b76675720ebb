#pragma once

namespace twdsp
{
/** Shrinks size and diffusion for decays of a few seconds and below. */
struct ShortDecaySettings
{
    bool enabled = false;
    float thresholdSeconds = 3.0f;
    float diffusionFloor = 1.0f;
    float sizeFloor = 1.0f;
};

/** Optional overrides of the core's built-in tuning. */
struct CoreTuning
{
    float networkAngle, modulationDepthSamples, modFraction;
    float lowGain, midGain, highGain, lowCrossoverHz, highCrossoverHz;
};

// Stand-ins that leave their values unshaped until the core's calibration is built.
inline float shapeSizeForShortDecay (const ShortDecaySettings&, float /*decay*/, float size) { return size; }
inline float shapeDiffusionForShortDecay (const ShortDecaySettings&, float /*decay*/, float diffusion) { return diffusion; }
inline float calibratedCoreDecay (float decay, float /*size*/, float /*diffusion*/) { return decay; }
} // namespace twdsp
