#pragma once

namespace twdsp
{
/** Optional override of the core's built-in network tuning. */
struct CoreTuning
{
    float networkAngle = 0.0f;
    float modulationDepthSamples = 80.0f;
    float modFraction = 0.5f;
    float lowGain = 1.0f;
    float midGain = 0.9f;
    float highGain = 0.535f;
    float lowCrossoverHz = 502.0f;
    float highCrossoverHz = 4000.0f;
};
} // namespace twdsp
