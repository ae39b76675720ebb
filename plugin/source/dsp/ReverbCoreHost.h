#pragma once

#include "CoreParameters.h"

namespace twdsp
{
/** Stand-in for the NUBRIA core's host: passes the signal through unchanged. */
class ReverbCoreHost
{
public:
    void prepare (double rate, int maxBlock) { sampleRate = rate; maxBlockSize = maxBlock; }
    void prepareForRendering (double rate, int maxBlock) { prepare (rate, maxBlock); }

    /** Clears the core and the resampler and re-applies the start phases. */
    void reset() { applyAngles(); }

    void setPhaseAngles (const float (&angles)[4])
    {
        for (int k = 0; k < 4; ++k)
            phaseAngles[k] = angles[k];
    }

    void applyAngles() {}

    void setParameters (float, float, float, float, float, float, const ShortDecaySettings*, const CoreTuning*) {}

    void process (double* /*left*/, double* /*right*/, int /*n*/) {}

    float phaseAngles[4] {};

private:
    double sampleRate = 44100.0;
    int maxBlockSize = 512;
};
} // namespace twdsp
