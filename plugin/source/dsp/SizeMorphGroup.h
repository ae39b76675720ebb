#pragma once

#include "ReverbCoreHost.h"

namespace twdsp
{
/** The already shaped core controls handed to every voice. */
struct MorphParameters
{
    float decay, damping, diffusion, modDepth, modRate;
};

/** Stand-in for the size-morphing voices: drives the main host alone. */
class SizeMorphGroup
{
public:
    void prepare (double, int, bool withVoices) { prepared = withVoices; reset(); }
    void reset() {}
    bool isPrepared() const noexcept { return prepared; }

    void setPhaseAngles (const float (&angles)[4])
    {
        for (int k = 0; k < 4; ++k)
            phaseAngles[k] = angles[k];
    }

    /** Clears each voice host's core and resampler and re-applies its phases. */
    void resetVoiceHosts() {}

    void process (ReverbCoreHost& mainHost, double* left, double* right, int n, bool /*morphOn*/,
                  float /*targetSize*/, float currentSize, const MorphParameters& p, float /*morphSeconds*/)
    {
        mainHost.setParameters (p.decay, currentSize, p.damping, p.diffusion, p.modDepth, p.modRate, nullptr, nullptr);
        mainHost.process (left, right, n);
    }

    float phaseAngles[4] {};

private:
    bool prepared = false;
};
} // namespace twdsp
