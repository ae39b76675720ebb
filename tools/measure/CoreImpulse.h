#pragma once

#include "WavFile.h"

namespace vellaris::measure
{
// How the core is driven for a measured impulse: as the engine drives it for an expanse setting,
// with the other controls at these values.
struct CoreRenderSettings
{
    double sampleRate = 48000.0;
    float damping = 0.64f;  // the engine's value: the damping control x 0.8
    float modRate = 1.0f;
    int blockSize = 512;
    // Stop once the last second lies this far below the loudest second. The mid bands can ring
    // longer than the broadband sum, so the render goes well past their T30 range.
    double floorDb = -90.0;
    double maxSeconds = 150.0;
};

// The core's stereo response to a unit impulse in both channels at the expanse setting.
AudioData renderCoreImpulse (const CoreRenderSettings& settings, float expanse, float size, float diffusion, float modDepth);
} // namespace vellaris::measure
